import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { argsOf, countOf, flush, NOW, startStore } from '../../tests/kit/store-harness';
import { keyProfile, sampleState, sampleSub, server } from '../../tests/kit/samples';
import { errorText } from '../texts';
import { degradedText, lostText, PENDING_EMAIL_KEY, timings } from '.';
import type { AppStore, Conn, IssueKind } from '.';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const withKey = (extra = {}, profile = {}) => sampleState(extra, keyProfile(sampleSub(), profile));
const connected = (serverId = 's1', started = NOW - 60_000) => ({ serverId, started, httpPort: 8080 });

// A store with a stored key, connected unless told otherwise; connect and disconnect wait.
async function live(conn: 'on' | 'off' = 'on') {
  const state = withKey(conn === 'on' ? { connected: connected() } : {});
  return startStore(state, { deferred: ['connect', 'disconnect'] });
}

function snapshot(store: AppStore) {
  return {
    conn: store.conn.value,
    issue: store.issue.value,
    issueText: store.issueText.value,
    connectedAt: store.connectedAt.value,
    server: store.connectedServer.value,
  };
}

describe('start-up', () => {
  it('listens to the update progress first, asks for the state, then listens to the rest in order', async () => {
    const { bridge } = await startStore(sampleState(), { deferred: ['get_state'] });
    const order = bridge.calls.map((c) =>
      c.command === 'plugin:event|listen' ? (c.args as { event: string }).event : c.command,
    );
    expect(order).toEqual(['update-progress', 'get_state', 'exit-ip', 'core-state', 'deep-link', 'tray-toggle', 'conn']);
  });

  it('applies events that arrive before the state and before the listen calls are answered', async () => {
    const { bridge, store } = await startStore(sampleState(), { deferred: ['get_state', 'plugin:event|listen'] });
    bridge.emit('exit-ip', { ip: '203.0.113.7', country: 'NL' });
    bridge.emit('core-state', { state: 'on', serverId: 's0' });
    expect(store.exitIp.value).toBeNull(); // "on" forgets the shown exit address
    expect(store.conn.value).toBe('on');
    bridge.emit('exit-ip', { ip: '203.0.113.7', country: 'NL' });
    expect(store.exitIp.value).toEqual({ ip: '203.0.113.7', country: 'NL' });
    expect(store.ready.value).toBe(false);
  });

  it('applies the state view: version, device id, settings over the defaults, location, source', async () => {
    const state = sampleState(
      { version: '9.9.9' },
      { ...keyProfile(), source: 'account', location: '', settings: { mode: 'tun', theme: 'light' } },
    );
    const { store } = await startStore(state);
    expect(store.ready.value).toBe(true);
    expect(store.version.value).toBe('9.9.9');
    expect(store.hwid.value).toBe(state.profile.hwid);
    expect(store.settings.value).toEqual({
      mode: 'tun',
      autostart: true,
      connectOnLaunch: false,
      killSwitch: false,
      theme: 'light',
      bypassRu: true,
      directApps: [],
    });
    expect(store.location.value).toBe('auto');
    expect(store.source.value).toBe('account');
    expect(store.screen.value).toBe('home');
    expect(store.locationList.value.map((item) => item.id)).toEqual(['s0', 's1']);
  });

  it.each([
    ['a stored subscription', true, { email: 'a@b.ru', at: NOW }, 'home', ''],
    ['a fresh entry', false, { email: 'a@b.ru', at: NOW - 899_999 }, 'emailCode', 'a@b.ru'],
    ['an entry just too old', false, { email: 'a@b.ru', at: NOW - 900_000 }, 'welcome', ''],
    ['an entry without an address', false, { email: '', at: NOW }, 'welcome', ''],
    ['an unreadable entry', false, '{not json', 'welcome', ''],
    ['no entry', false, null, 'welcome', ''],
  ])('with %s the page opens %s', async (_, stored, entry, screen, email) => {
    if (entry !== null) {
      localStorage.setItem(PENDING_EMAIL_KEY, typeof entry === 'string' ? entry : JSON.stringify(entry));
    }
    const { store } = await startStore(stored ? withKey() : sampleState());
    expect(store.screen.value).toBe(screen);
    expect(store.email.value).toBe(email);
    const kept = screen === 'emailCode';
    expect(localStorage.getItem(PENDING_EMAIL_KEY) !== null).toBe(kept);
  });

  it('applies a live connection before the subscription, so an expired one disconnects', async () => {
    const sub = sampleSub({ expire: NOW / 1000 - 10 });
    const { bridge, store } = await startStore(sampleState({ connected: connected() }, keyProfile(sub)), {
      deferred: ['disconnect'],
    });
    expect(store.issue.value).toBe('expired');
    expect(store.conn.value).toBe('disconnecting');
    expect(store.sub.value.state).toBe('none');
    bridge.next('disconnect').resolve();
    await flush();
    expect(store.conn.value).toBe('off');
  });

  it('takes over a running connection', async () => {
    const { store } = await startStore(withKey({ connected: connected('s1', NOW - 5_000) }));
    expect(snapshot(store)).toMatchObject({ conn: 'on', connectedAt: NOW - 5_000, server: 's1' });
    expect(store.resolvedId.value).toBe('s1');
  });

  it('without the core shows the core issue and ignores connects', async () => {
    const { bridge, store } = await startStore(withKey({ coreFound: false, pendingConnect: true }));
    expect(store.issue.value).toBe('core');
    expect(store.issueText.value).toBe(errorText('core_missing'));
    expect(store.blocking.value).toBe(false);
    store.connect();
    await vi.advanceTimersByTimeAsync(timings.connectOnLaunch);
    expect(countOf(bridge, 'connect')).toBe(0);
    expect(store.conn.value).toBe('off');
  });

  it.each([
    ['a pending connect', withKey({ pendingConnect: true }), 1],
    ['the connect-on-launch setting', withKey({}, { settings: { connectOnLaunch: true } }), 1],
    ['a running connection', withKey({ pendingConnect: true, connected: connected() }), 0],
    ['no subscription', sampleState({ pendingConnect: true }, { settings: { connectOnLaunch: true } }), 0],
    ['nothing asking for it', withKey(), 0],
  ])('connects 400 ms after the state with %s', async (_, state, connects) => {
    const { bridge } = await startStore(state, { deferred: ['connect'] });
    await vi.advanceTimersByTimeAsync(timings.connectOnLaunch - 1);
    expect(countOf(bridge, 'connect')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(countOf(bridge, 'connect')).toBe(connects);
  });

  it('adds a pending link as a key', async () => {
    const { bridge, store } = await startStore(sampleState({ pendingLink: 'korvenal://add/https://k.example' }), {
      answers: { add_key: { value: sampleSub() } },
    });
    expect(argsOf(bridge, 'add_key')).toEqual([{ input: 'korvenal://add/https://k.example', source: 'key' }]);
    expect(store.screen.value).toBe('home');
  });

  it('reads the account in the background when signed in with an account subscription', async () => {
    const { bridge, store } = await startStore(withKey({ signedIn: true }, { source: 'account' }), {
      answers: { api: { error: 'network' } },
    });
    expect(argsOf(bridge, 'api')).toEqual(['/me', '/keys', '/shop'].map((path) => ({ method: 'GET', path })));
    expect(store.issue.value).toBeNull();
    expect(store.ready.value).toBe(true);
  });

  it.each([
    ['sub_notice: лимит', 'devices' as const],
    ['sub_unreachable', null],
    ['network', null],
  ])('a background refresh failing with %s sets the issue %s', async (error, issue) => {
    const { store } = await startStore(withKey(), { answers: { refresh_sub: { error } } });
    expect(store.issue.value).toBe(issue);
  });

  it('applies a background refresh', async () => {
    const fresh = sampleSub({ servers: [server(0, 'SE'), server(1, 'FI'), server(2, 'PL')] });
    const { store } = await startStore(withKey(), { answers: { refresh_sub: { value: fresh } } });
    expect(store.locationList.value.map((item) => item.code)).toEqual(['SE', 'FI', 'PL']);
  });

  it('leaves the page not ready and marks the failure when the state call fails', async () => {
    const { store } = await startStore(sampleState(), { answers: { get_state: { error: 'boom' } } });
    expect(store.ready.value).toBe(false);
    expect(store.stateFailed.value).toBe(true);
  });
});

describe('connection states', () => {
  it('connects with the location mirror and applies the answer', async () => {
    const { bridge, store } = await live('off');
    store.setIssue('server', 'old');
    store.location.value = 's1';
    store.connect();
    expect(snapshot(store)).toMatchObject({ conn: 'connecting', issue: null });
    expect(argsOf(bridge, 'connect')).toEqual([{ location: 's1' }]);
    store.exitIp.value = { ip: '198.51.100.1', country: 'DE' };
    vi.advanceTimersByTime(2_500);
    bridge.next('connect').resolve({ serverId: 's1', latency: 40 });
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'on', server: 's1', connectedAt: NOW + 2_500 });
    expect(store.exitIp.value).toBeNull();
  });

  it.each<[string, IssueKind | null, string | null]>([
    ['relaunching', null, null],
    ['core_missing', 'core', errorText('core_missing')],
    ['need_admin', 'server', errorText('need_admin')],
    ['no_server', 'server', 'no_server'],
  ])('a connect failing with %s ends with the issue %s', async (error, issue, text) => {
    const { bridge, store } = await live('off');
    store.connect();
    bridge.next('connect').reject(error);
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: error === 'relaunching' ? 'connecting' : 'off', issue, issueText: text });
  });

  it.each<IssueKind>(['offline', 'expired', 'devices', 'revoked', 'core'])(
    'does not connect while the %s issue is set',
    async (kind) => {
      const { bridge, store } = await live('off');
      store.setIssue(kind);
      store.connect();
      expect(store.conn.value).toBe('off');
      expect(countOf(bridge, 'connect')).toBe(0);
    },
  );

  it.each<IssueKind>(['offline', 'expired', 'devices', 'revoked'])(
    'setting the %s issue disconnects a live connection',
    async (kind) => {
      const { bridge, store } = await live('on');
      store.setIssue(kind, 'why');
      expect(store.conn.value).toBe('disconnecting');
      expect(store.issueText.value).toBe('why');
      expect(countOf(bridge, 'disconnect')).toBe(1);
    },
  );

  it.each(['resolve', 'reject'] as const)('a disconnect that settles by %s ends off', async (how) => {
    const { bridge, store } = await live('on');
    store.disconnect();
    expect(store.conn.value).toBe('disconnecting');
    bridge.next('disconnect')[how]('whatever');
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'off', connectedAt: null, issue: null, server: 's1' });
  });

  it.each([
    ['off', 0],
    ['disconnecting', 1],
  ] as const)('does not disconnect again while %s', async (state, calls) => {
    const { bridge, store } = await live(state === 'off' ? 'off' : 'on');
    store.disconnect();
    store.disconnect();
    expect(countOf(bridge, 'disconnect')).toBe(calls);
  });

  it('moves to a new location while connected, keeping the clock and the exit address', async () => {
    const { bridge, store } = await live('on');
    store.exitIp.value = { ip: '198.51.100.1', country: 'DE' };
    store.setIssue('server', 'x');
    store.setLocation('s0');
    expect(argsOf(bridge, 'set_location')).toEqual([{ location: 's0' }]);
    expect(argsOf(bridge, 'connect')).toEqual([{ location: 's0' }]);
    expect(snapshot(store)).toMatchObject({ conn: 'connecting', issue: null });
    bridge.next('connect').resolve({ serverId: 's0', latency: 12 });
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'on', server: 's0', connectedAt: NOW - 60_000 });
    expect(store.exitIp.value).toEqual({ ip: '198.51.100.1', country: 'DE' });
  });

  it.each(['relaunching', 'no_server'])('a location change failing with %s ends off with a server issue', async (error) => {
    const { bridge, store } = await live('on');
    store.setLocation('s0');
    bridge.next('connect').reject(error);
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'off', issue: 'server', issueText: error, connectedAt: null });
  });

  it('only records a location while off', async () => {
    const { bridge, store } = await live('off');
    store.setLocation('s0');
    expect(store.location.value).toBe('s0');
    expect(countOf(bridge, 'connect')).toBe(0);
  });

  it.each<[Conn, string, Conn]>([
    ['on', 'reconnecting', 'connecting'],
    ['off', 'reconnecting', 'off'],
    ['off', 'on', 'on'],
    ['connecting', 'on', 'on'],
    ['off', 'degraded', 'on'],
    ['on', 'lost', 'off'],
    ['connecting', 'lost', 'off'],
    ['disconnecting', 'on', 'disconnecting'],
    ['disconnecting', 'degraded', 'disconnecting'],
    ['disconnecting', 'lost', 'off'],
  ])('from %s the core state %s leads to %s', async (from, state, to) => {
    const { bridge, store } = await live(from === 'off' ? 'off' : 'on');
    if (from === 'connecting') bridge.emit('core-state', { state: 'reconnecting' });
    if (from === 'disconnecting') store.disconnect();
    bridge.emit('core-state', { state, serverId: 's0' });
    expect(store.conn.value).toBe(to);
  });

  it.each([
    ['degraded', 'server', degradedText, 's0'],
    ['on', null, null, 's0'],
    ['lost', 'server', lostText, 's1'],
  ])('the core state %s sets the issue %s', async (state, issue, text, server) => {
    const { bridge, store } = await live('on');
    store.setIssue('server', 'before');
    store.exitIp.value = { ip: '198.51.100.1', country: 'DE' };
    bridge.emit('core-state', { state, serverId: state === 'lost' ? undefined : 's0' });
    expect(snapshot(store)).toMatchObject({ issue, issueText: text, server });
    if (state !== 'lost') expect(store.exitIp.value).toBeNull();
    else expect(store.connectedAt.value).toBeNull();
  });

  it('a core state "on" keeps a non-server issue', async () => {
    const { bridge, store } = await live('off');
    store.setIssue('core', 'c');
    bridge.emit('core-state', { state: 'on', serverId: 's0' });
    expect(store.issue.value).toBe('core');
  });

  it.each<[string, IssueKind, 'home' | 'settings']>([
    ['the core is missing', 'core', 'home'],
    ['the subscription ended', 'expired', 'home'],
    ['a server failed', 'server', 'settings'],
  ])('the tray brings home the reason when %s keeps it from connecting', async (_, issue, screen) => {
    const { bridge, store } = await live('off');
    store.go('settings');
    store.setIssue(issue);
    bridge.emit('tray-toggle');
    expect(store.screen.value).toBe(screen);
    expect(countOf(bridge, 'connect')).toBe(issue === 'server' ? 1 : 0);
  });

  it('the tray leaves the first-run screens alone without a key', async () => {
    const { bridge, store } = await startStore(sampleState({ coreFound: false }));
    bridge.emit('tray-toggle');
    expect(store.screen.value).toBe('welcome');
  });

  it('the tray toggles the connection', async () => {
    const { bridge, store } = await live('off');
    bridge.emit('tray-toggle');
    expect(store.conn.value).toBe('connecting');
    bridge.next('connect').resolve({ serverId: 's0', latency: 1 });
    await flush();
    bridge.emit('tray-toggle');
    expect(store.conn.value).toBe('disconnecting');
  });

  it.each<[string, Conn]>([
    ['on', 'on'],
    ['connecting', 'connecting'],
  ])('the back end ending the connection on its own brings %s to off', async (_, from) => {
    const { bridge, store } = await live('on');
    if (from === 'connecting') bridge.emit('core-state', { state: 'reconnecting' });
    bridge.emit('conn', true);
    expect(store.conn.value).toBe(from);
    bridge.emit('conn', false);
    expect(snapshot(store)).toMatchObject({ conn: 'off', connectedAt: null });
  });

  it('ignores "conn" false while its own connect or disconnect is under way', async () => {
    const { bridge, store } = await live('off');
    store.connect();
    bridge.emit('conn', false); // the connect tears down the old connection first
    expect(store.conn.value).toBe('connecting');
    bridge.next('connect').resolve({ serverId: 's0', latency: 1 });
    await flush();
    store.disconnect();
    bridge.emit('conn', false);
    expect(store.conn.value).toBe('disconnecting');
  });

  it('drops the outcome of a connect superseded by a disconnect', async () => {
    const { bridge, store } = await live('off');
    store.connect();
    store.disconnect();
    bridge.next('connect').reject('cancelled');
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'disconnecting', issue: null });
    bridge.next('disconnect').resolve();
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'off', issue: null });
  });

  it('drops the outcome of a location change superseded by another', async () => {
    const { bridge, store } = await live('on');
    store.setLocation('s0');
    bridge.emit('core-state', { state: 'on', serverId: 's1' });
    store.setLocation('s1');
    const [first, second] = bridge.pending('connect');
    first.reject('cancelled');
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'connecting', issue: null });
    second.resolve({ serverId: 's1', latency: 3 });
    first.settled || first.resolve();
    await flush();
    expect(snapshot(store)).toMatchObject({ conn: 'on', server: 's1' });
  });

  it('a disconnect overtaken by a new connect does not end that connect', async () => {
    const { bridge, store } = await live('on');
    store.disconnect();
    bridge.emit('core-state', { state: 'lost' });
    store.setIssue(null);
    store.connect();
    bridge.next('disconnect').resolve();
    await flush();
    expect(store.conn.value).toBe('connecting');
  });
});

describe('settings', () => {
  it.each([
    ['a mode change', { mode: 'tun' as const }, true],
    ['the kill switch in tun mode', { killSwitch: true }, true],
    ['a new direct application list', { directApps: ['a.exe'] }, true],
    ['the same direct application list', { directApps: [] }, false],
    ['the kill switch in proxy mode', { killSwitch: true }, false],
    ['the Russian bypass', { bypassRu: false }, false],
  ])('%s reconnects: %s', async (name, change, reconnects) => {
    const tun = name === 'the kill switch in tun mode';
    const state = withKey({ connected: connected() }, { settings: tun ? { mode: 'tun' } : {} });
    const { bridge, store } = await startStore(state, { deferred: ['disconnect', 'connect'] });
    store.setSettings(change);
    expect(argsOf(bridge, 'set_settings')).toEqual([{ settings: store.settings.value }]);
    await flush();
    expect(store.conn.value).toBe(reconnects ? 'disconnecting' : 'on');
    if (!reconnects) return;
    bridge.next('disconnect').reject('x');
    await flush();
    expect(store.conn.value).toBe('connecting');
    expect(store.connectedAt.value).toBeNull();
    expect(countOf(bridge, 'connect')).toBe(1);
  });

  it('turns the kill switch off in proxy mode and keeps the change when the call fails', async () => {
    const state = withKey({ connected: connected() }, { settings: { mode: 'tun', killSwitch: true } });
    const { store } = await startStore(state, { answers: { set_settings: { error: 'disk' } } });
    store.setSettings({ mode: 'proxy' });
    await flush();
    expect(store.settings.value).toMatchObject({ mode: 'proxy', killSwitch: false });
    expect(store.conn.value).toBe('on');
  });
});

describe('subscription', () => {
  it('adds a key, clears a revoked issue and follows the back end\'s location rule', async () => {
    const { bridge, store } = await startStore(withKey({}, { location: 's1' }));
    store.setIssue('revoked', 'x');
    bridge.answer('add_key', { value: sampleSub({ servers: [server(0, 'FI')] }) });
    expect(await store.addKey(' https://new.example ')).toBeNull();
    expect(argsOf(bridge, 'add_key')).toEqual([{ input: ' https://new.example ', source: 'key' }]);
    expect(store.location.value).toBe('auto');
    expect(store.issue.value).toBeNull();
    expect(store.screen.value).toBe('home');
    expect(store.source.value).toBe('key');
  });

  it('keeps a location the new key still has', async () => {
    const { bridge, store } = await startStore(withKey({}, { location: 's1' }));
    bridge.answer('add_key', { value: sampleSub() });
    await store.addKey('https://again.example');
    expect(store.location.value).toBe('s1');
  });

  it('reports a refused key and changes nothing', async () => {
    const { bridge, store } = await startStore(sampleState());
    bridge.answer('add_key', { error: 'bad_key' });
    expect(await store.addKey('nonsense')).toBe(errorText('bad_key'));
    expect(store.screen.value).toBe('welcome');
    expect(store.locationList.value).toEqual([]);
  });

  it('removes the key: disconnects, tells the back end, and shows the welcome screen', async () => {
    const { bridge, store } = await startStore(withKey({ connected: connected() }, { location: 's1' }), {
      deferred: ['disconnect'],
    });
    store.removeKey();
    expect(store.conn.value).toBe('disconnecting');
    expect(countOf(bridge, 'remove_key')).toBe(1);
    expect(store.screen.value).toBe('welcome');
    expect(store.location.value).toBe('auto');
    expect(store.locationList.value).toHaveLength(2);
    expect(store.keyStored.value).toBe(false);
  });

  it.each([
    ['a stored subscription', true, withKey()],
    ['none', false, sampleState()],
  ])('with %s at start the key is stored: %s', async (_, stored, state) => {
    const { store } = await startStore(state);
    expect(store.keyStored.value).toBe(stored);
  });

  it.each([
    ['an answer', { value: sampleSub() }, null, 'home'],
    ['no key', { error: 'no_key' }, null, 'addKey'],
    ['a notice', { error: 'sub_notice: 5 of 5' }, 'devices', 'home'],
    ['an unreachable server', { error: 'sub_unreachable' }, 'revoked', 'home'],
    ['an expired subscription', { value: sampleSub({ expire: NOW / 1000 - 1 }) }, 'expired', 'home'],
  ])('retrying the subscription with %s', async (_, reply, issue, screen) => {
    const { bridge, store } = await startStore(withKey());
    store.setIssue('devices', 'x');
    bridge.answer('refresh_sub', reply);
    await store.retrySub();
    expect(store.issue.value).toBe(issue);
    expect(store.screen.value).toBe(screen);
  });

  it.each<[string, IssueKind]>([
    ['revoked', 'revoked'],
    ['devices', 'devices'],
  ])('a working key from a deep link clears the %s issue and is stored', async (_, issue) => {
    const { bridge, store } = await startStore(sampleState(), { answers: { add_key: { value: sampleSub() } } });
    store.setIssue(issue, 'x');
    bridge.emit('deep-link', 'korvenal://add/https://k.example');
    await flush();
    expect(snapshot(store)).toMatchObject({ issue: null, issueText: null });
    expect(store.keyStored.value).toBe(true);
    expect(store.blocking.value).toBe(false);
  });

  it('a deep link that cannot be loaded shows the revoked issue', async () => {
    const { bridge, store } = await startStore(withKey(), { answers: { add_key: { error: 'sub_unreachable' } } });
    bridge.emit('deep-link', 'korvenal://add/https://k.example');
    await flush();
    expect(store.issue.value).toBe('revoked');
    expect(store.issueText.value).toBe(errorText('sub_unreachable'));
  });

  it.each([
    ['passed', -10, 'expired', 'none'],
    ['two days ahead', 2 * 86_400, null, 'ending'],
    ['four days ahead', 4 * 86_400, null, 'active'],
    ['never', null, null, 'active'],
  ])('an expiry %s gives the issue %s and the state %s', async (_, offset, issue, state) => {
    const { store } = await startStore(sampleState());
    store.setIssue('expired');
    store.applySubscription(sampleSub({ expire: offset === null ? 0 : NOW / 1000 + offset }), 'key');
    expect(store.issue.value).toBe(issue);
    expect(store.sub.value).toMatchObject({ state, devicesUsed: 0, devicesLimit: 5 });
  });

  it('leaves the view of an account subscription to the account', async () => {
    const { store } = await startStore(sampleState());
    store.sub.value = { state: 'trial', expiresAt: 1, devicesUsed: 2, devicesLimit: 3 };
    store.applySubscription(sampleSub(), 'account');
    expect(store.sub.value.state).toBe('trial');
  });

  it('fills the pings by id, and drops those of a list that has been replaced', async () => {
    const { bridge, store } = await startStore(sampleState(), { deferred: ['ping'] });
    store.applySubscription(sampleSub({ servers: [server(0, 'DE'), server(1, null, { balanced: true })] }), 'key');
    expect(store.locationList.value[1]).toEqual({ id: 's1', code: 'auto', name: 'Самая быстрая', ping: null, balanced: true });
    bridge.next('ping').resolve([['s0', 33]]);
    await flush();
    expect(store.locationList.value.map((item) => item.ping)).toEqual([33, null]);
    expect(store.locations.value.map((item) => item.id)).toEqual(['s0']);
    store.applySubscription(sampleSub(), 'key');
    store.applySubscription(sampleSub({ servers: [server(0, 'FR')] }), 'key');
    const [late, current] = bridge.pending('ping');
    late.resolve([['s0', 500]]);
    current.reject('boom');
    await flush();
    expect(store.locationList.value).toEqual([{ id: 's0', code: 'FR', name: 'Server 0', ping: null, balanced: false }]);
  });
});

describe('traffic rates', () => {
  async function sampling() {
    const started = await startStore(withKey({ connected: connected() }), { deferred: ['traffic'] });
    const tick = async (sample?: { down: number; up: number } | 'fail') => {
      await vi.advanceTimersByTimeAsync(timings.trafficEvery);
      const call = started.bridge.pending('traffic').slice(-1)[0];
      if (sample === 'fail') call?.reject('x');
      else if (sample) call?.resolve(sample);
      await flush();
    };
    return { ...started, tick, rates: () => [started.store.rates.down, started.store.rates.up] };
  }

  it('gives the rate from the second sample on, never below zero', async () => {
    const { tick, rates } = await sampling();
    await tick({ down: 1_000, up: 100 });
    expect(rates()).toEqual([0, 0]);
    await tick({ down: 3_048, up: 612 });
    expect(rates()).toEqual([2_048, 512]);
    await tick({ down: 10, up: 10 });
    expect(rates()).toEqual([0, 0]);
  });

  it('keeps the previous sample over a failed tick', async () => {
    const { tick, rates } = await sampling();
    await tick({ down: 0, up: 0 });
    await tick('fail');
    await tick({ down: 4_096, up: 0 });
    expect(rates()).toEqual([2_048, 0]);
  });

  it('asks nothing while the page is hidden and starts afresh when it shows again', async () => {
    const { bridge, tick, rates } = await sampling();
    const visibility = vi.spyOn(document, 'visibilityState', 'get');
    await tick({ down: 0, up: 0 });
    visibility.mockReturnValue('hidden');
    await tick();
    await tick();
    expect(countOf(bridge, 'traffic')).toBe(1);
    visibility.mockReturnValue('visible');
    await tick({ down: 50_000, up: 0 });
    expect(rates()).toEqual([0, 0]);
    await tick({ down: 51_024, up: 0 });
    expect(rates()).toEqual([1_024, 0]);
  });

  it('stops and resets when the connection ends, ignoring a late answer', async () => {
    const { bridge, store, tick, rates } = await sampling();
    await tick({ down: 0, up: 0 });
    await tick({ down: 2_000, up: 0 });
    await vi.advanceTimersByTimeAsync(timings.trafficEvery);
    bridge.emit('core-state', { state: 'lost' });
    expect(rates()).toEqual([0, 0]);
    bridge.next('traffic').resolve({ down: 90_000, up: 0 });
    await vi.advanceTimersByTimeAsync(5 * timings.trafficEvery);
    expect(rates()).toEqual([0, 0]);
    expect(countOf(bridge, 'traffic')).toBe(3);
    expect(store.conn.value).toBe('off');
  });

  it('notifies the subscribers of each change', async () => {
    const { store, tick } = await sampling();
    const seen: number[] = [];
    const stop = store.rates.subscribe(() => seen.push(store.rates.down));
    await tick({ down: 0, up: 0 });
    await tick({ down: 1_000, up: 0 });
    stop();
    await tick({ down: 5_000, up: 0 });
    expect(seen).toEqual([1_000]);
  });
});

describe('updates', () => {
  it('checks 8 s after start and then every 6 h from start', async () => {
    const { bridge } = await startStore(sampleState(), { answers: { check_update: { value: null } } });
    await vi.advanceTimersByTimeAsync(timings.firstUpdateCheck - 1);
    expect(countOf(bridge, 'check_update')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(countOf(bridge, 'check_update')).toBe(1);
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery - timings.firstUpdateCheck - 1);
    expect(countOf(bridge, 'check_update')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(countOf(bridge, 'check_update')).toBe(2);
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery);
    expect(countOf(bridge, 'check_update')).toBe(3);
  });

  it('offers an update unless an install runs; null and failures change nothing', async () => {
    const { bridge, store } = await startStore(sampleState(), { answers: { check_update: { value: { version: '0.8.0', notes: null } } } });
    await vi.advanceTimersByTimeAsync(timings.firstUpdateCheck);
    expect(store.update.value).toEqual({ version: '0.8.0', progress: null });
    bridge.answer('check_update', { value: null });
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery);
    bridge.answer('check_update', { error: 'network' });
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery);
    expect(store.update.value).toEqual({ version: '0.8.0', progress: null });
    store.update.value = { version: '0.8.0', progress: 40 };
    bridge.answer('check_update', { value: { version: '0.9.0', notes: null } });
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery);
    expect(store.update.value).toEqual({ version: '0.8.0', progress: 40 });
  });

  it.each([
    [{ got: 0, total: 0 }, 0, false],
    [{ got: 50, total: 100 }, 50, false],
    [{ got: 2, total: 3 }, 67, false],
    [{ got: 100, total: 100 }, 99, false],
    [{ got: 5_000, total: null }, 0, true],
  ])('progress %j reads %d (unknown total: %s)', async (payload, progress, unknownTotal) => {
    const { bridge, store } = await startStore();
    bridge.emit('update-progress', payload);
    expect(store.update.value).toBeNull();
    store.update.value = { version: '0.8.0', progress: null };
    bridge.emit('update-progress', payload);
    expect(store.update.value).toEqual({ version: '0.8.0', progress, unknownTotal });
  });

  it('installs: progress from 0, and on failure the offer comes back with the error', async () => {
    const { bridge, store } = await startStore(sampleState(), { deferred: ['install_update'] });
    store.installUpdate();
    expect(countOf(bridge, 'install_update')).toBe(0);
    store.update.value = { version: '0.8.0', progress: null, error: 'old' };
    store.installUpdate();
    expect(store.update.value).toEqual({ version: '0.8.0', progress: 0 });
    bridge.next('install_update').reject('bad_signature');
    await flush();
    expect(store.update.value).toEqual({ version: '0.8.0', progress: null, error: 'bad_signature' });
  });
});

describe('disposal', () => {
  it('unlistens even where the listen call answers after the store is gone', async () => {
    const { bridge, store } = await startStore(sampleState(), { deferred: ['plugin:event|listen'] });
    expect(bridge.listenerCount('core-state')).toBe(1);
    store.dispose();
    for (const call of bridge.pending('plugin:event|listen')) call.resolve();
    await flush();
    expect(countOf(bridge, 'plugin:event|unlisten')).toBe(6);
    expect(bridge.listenerCount('core-state')).toBe(0);
  });

  it('stops its timers and ignores what arrives afterwards', async () => {
    const { bridge, store } = await startStore(withKey({ pendingConnect: true, connected: null }), {
      deferred: ['get_state'],
    });
    store.dispose();
    bridge.next('get_state').resolve(withKey({ pendingConnect: true }));
    bridge.emit('core-state', { state: 'on', serverId: 's0' });
    await vi.advanceTimersByTimeAsync(timings.updateCheckEvery * 2);
    expect(store.ready.value).toBe(false);
    expect(store.conn.value).toBe('off');
    expect(countOf(bridge, 'check_update')).toBe(0);
    expect(countOf(bridge, 'connect')).toBe(0);
  });
});

describe('navigation and the poll', () => {
  it.each([
    ['welcome', ['login'], 'welcome'],
    ['account', ['login'], 'account'],
    ['account', ['login', 'email', 'login'], 'account'],
    ['account', ['login', 'tgWait', 'login'], 'account'],
  ] as const)('leaving the log-in opened from %s by %j returns to %s', async (from, road, back) => {
    const { store } = await startStore(withKey());
    store.go(from);
    for (const screen of road) store.go(screen);
    store.leaveLogin();
    expect(store.screen.value).toBe(back);
  });

  it.each([
    ['home', false],
    ['tgWait', true],
  ] as const)('going to %s keeps the poll running: %s', async (screen, keeps) => {
    const { store } = await startStore();
    const step = vi.fn(async () => true);
    store.poll.start(6_500, step);
    store.go(screen);
    await vi.advanceTimersByTimeAsync(6_500);
    expect(step).toHaveBeenCalledTimes(keeps ? 1 : 0);
    expect(store.screen.value).toBe(screen);
  });
});
