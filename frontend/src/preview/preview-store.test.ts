import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { looksLikeKey, PreviewStore, previewSteps } from './preview-store';

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 5, 1);

let store: PreviewStore;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  store = new PreviewStore();
});

afterEach(() => {
  store.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('design preview', () => {
  it('starts ready with the samples', () => {
    expect(store.ready.value).toBe(true);
    expect(store.locationList.value.map((item) => [item.code, item.ping])).toEqual([
      ['RU', 9], ['DE', 41], ['NL', 44], ['EE', 29], ['PL', 38], ['SE', 47], ['FR', 52], ['KZ', 63], ['US', 131], ['JP', 214],
    ]);
    expect(store.locationList.value[8].name).toBe('США');
    expect(store.resolvedId.value).toBe('EE');
    expect(store.tariffs.value.map((t) => [t.months, t.price])).toEqual([
      [1, 149], [2, 279], [3, 399], [4, 499], [5, 599], [6, 699], [12, 1190],
    ]);
    expect(store.devices.value.map((d) => [d.os, d.current, NOW - d.seen])).toEqual([
      ['windows', true, 0], ['ios', false, 2 * 3_600_000], ['android', false, 3 * DAY],
    ]);
    expect(store.user.value.via).toBe('telegram');
    // The sample account is signed in with a key: the bar shows and no notice does.
    store.source.value = 'account';
    expect([store.keyStored.value, store.accountNotice.value]).toEqual([true, null]);
    expect(store.update.value).toEqual({ version: '0.7.0', progress: null });
    store.installUpdate();
    expect(store.update.value).toEqual({ version: '0.7.0', progress: null });
  });

  it.each([
    ['active', 24, 'active'],
    ['trial', 3, 'trial'],
    ['ending', 2, 'ending'],
  ] as const)('the %s subscription ends %d days after loading', (choice, days, state) => {
    store.chooseSub(choice);
    expect(store.sub.value).toEqual({ state, expiresAt: NOW + days * DAY, devicesUsed: 3, devicesLimit: 5 });
  });

  it('connects after its step, or fails to off while a server issue stands', async () => {
    store.connect();
    expect(store.conn.value).toBe('connecting');
    await vi.advanceTimersByTimeAsync(previewSteps.connect);
    expect(store.conn.value).toBe('on');
    expect(store.connectedAt.value).toBe(NOW + previewSteps.connect);
    store.disconnect();
    await vi.advanceTimersByTimeAsync(previewSteps.disconnect);
    expect(store.conn.value).toBe('off');
    store.connect();
    store.setIssue('server');
    await vi.advanceTimersByTimeAsync(previewSteps.connect);
    expect(store.conn.value).toBe('off');
  });

  it('a disconnect cancels a pending connect; a location change reconnects', async () => {
    store.connect();
    store.disconnect();
    await vi.advanceTimersByTimeAsync(previewSteps.connect);
    expect(store.conn.value).toBe('off');
    store.connect();
    await vi.advanceTimersByTimeAsync(previewSteps.connect);
    store.setLocation('DE');
    expect(store.conn.value).toBe('connecting');
    await vi.advanceTimersByTimeAsync(previewSteps.move);
    expect(store.conn.value).toBe('on');
    expect(store.resolvedId.value).toBe('DE');
  });

  it('simulates rates within their floors while on', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    store.connect();
    await vi.advanceTimersByTimeAsync(previewSteps.connect);
    expect([store.rates.down, store.rates.up]).toEqual([2_350_000, 260_000]);
    await vi.advanceTimersByTimeAsync(20 * previewSteps.rates);
    expect([store.rates.down, store.rates.up]).toEqual([60_000, 9_000]);
    store.disconnect();
    await vi.advanceTimersByTimeAsync(previewSteps.disconnect);
    expect([store.rates.down, store.rates.up]).toEqual([0, 0]);
  });

  it('adds a key that looks like one', async () => {
    store.setIssue('revoked');
    expect(await store.addKey('nonsense')).toBe(
      'Это не похоже на ключ. Скопируйте ссылку подписки целиком — она начинается с https:// или vless://',
    );
    expect(await store.addKey('  VLESS://x ')).toBeNull();
    expect(store.issue.value).toBeNull();
    expect(store.screen.value).toBe('home');
  });

  it('applies settings locally and opens links in a new tab', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    store.setSettings({ mode: 'tun', killSwitch: true });
    store.setSettings({ mode: 'proxy' });
    expect(store.settings.value).toMatchObject({ mode: 'proxy', killSwitch: false });
    store.open('https://korvenal.app');
    expect(open).toHaveBeenCalledWith('https://korvenal.app', '_blank', 'noopener');
  });

  it('signs in by Telegram after its step, unless the screen is left', async () => {
    store.user.value = { via: 'email', name: 'x' };
    store.go('tgWait');
    void store.startTg();
    await vi.advanceTimersByTimeAsync(previewSteps.telegram - 1);
    expect(store.screen.value).toBe('tgWait');
    await vi.advanceTimersByTimeAsync(1);
    expect(store.screen.value).toBe('home');
    expect(store.user.value.via).toBe('telegram');
    // The sample account is signed in with a key: the bar shows and no notice does.
    store.source.value = 'account';
    expect([store.keyStored.value, store.accountNotice.value]).toEqual([true, null]);
    expect(store.source.value).toBe('account');
    store.go('tgWait');
    void store.startTg();
    store.cancelTg();
    await vi.advanceTimersByTimeAsync(previewSteps.telegram);
    expect(store.screen.value).toBe('login');
  });

  it('takes any e-mail code but 000000', async () => {
    await store.startEmail('  me@x.ru ');
    expect(store.screen.value).toBe('emailCode');
    expect(await store.verifyEmail('000000')).toBe('Неверный код. Проверьте письмо или запросите новый.');
    expect(await store.verifyEmail('123456')).toBeNull();
    expect(store.user.value).toEqual({ via: 'email', name: 'me@x.ru' });
    expect(store.screen.value).toBe('home');
  });

  it('starts a trial, pays, removes a device and logs out locally', async () => {
    await store.startTrial();
    expect(store.sub.value.state).toBe('trial');
    store.setIssue('expired');
    await store.pay();
    expect([store.sub.value.state, store.issue.value]).toEqual(['active', null]);
    store.setIssue('devices');
    await store.removeDevice('preview-iphone');
    expect(store.devices.value.map((d) => d.hwid)).toEqual(['preview-pc', 'preview-pixel']);
    expect(store.deviceCount.value).toBe(2);
    expect(store.issue.value).toBeNull();
    await store.logout();
    expect(store.screen.value).toBe('welcome');
  });

  it.each([
    ['https://k.example/sub', true],
    ['  hy2://x', true],
    ['Hysteria2://host', true],
    ['korvenal://add/x', true],
    ['ss://', false],
    ['ss://   ', false],
    ['vmess://abc', false],
    ['ftp://x', false],
    ['', false],
  ])('%j looks like a key: %s', (text, ok) => expect(looksLikeKey(text)).toBe(ok));
});
