import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Reply } from '../../tests/kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../../tests/kit/samples';
import { argsOf, flush, NOW, startStore } from '../../tests/kit/store-harness';
import { errorText, tgStartRefused } from '../texts';
import { PENDING_EMAIL_KEY, timings } from '.';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

const ok = (data: unknown = null): Reply => ({ value: { status: 200, data } });
const status = (code: number, data: unknown = null): Reply => ({ value: { status: code, data } });
const single = { mode: 'single', sub_url: 'https://sub.example/acc', devices: [{ hwid: 'd1', model: 'PC', platform: 'Windows' }] };
const account = {
  'GET /me': ok({ user: { username: 'ivan', telegram: 1 }, subscription: { status: 'active' } }),
  'GET /keys': ok(single),
  'GET /shop': ok({ tariffs: [{ id: 1, months: 1, price: 149 }] }),
};

async function signedOut(api: Record<string, Reply> = {}) {
  return startStore(sampleState(), { api: { ...account, ...api }, answers: { add_key: { value: sampleSub() } } });
}

const apiPaths = (bridge: Awaited<ReturnType<typeof signedOut>>['bridge']) =>
  argsOf(bridge, 'api').map((args) => (args as { path: string }).path);
const opened = (bridge: Awaited<ReturnType<typeof signedOut>>['bridge']) =>
  argsOf(bridge, 'plugin:opener|open_url').map((args) => (args as { url: string }).url);

describe('finishing a sign-in', () => {
  it.each([
    ['a single key', {}, 'home', 'https://sub.example/acc'],
    [
      'legacy keys',
      { 'GET /keys': ok({ mode: 'legacy', keys: [{ key_data: 'vless://a' }, { key_data: '' }, { key_data: 'vless://b' }] }) },
      'home',
      'vless://a\nvless://b',
    ],
    ['no key', { 'GET /keys': ok({ mode: 'single', devices: [] }) }, 'noSub', null],
    ['a signed-out session', { 'GET /me': status(401) }, 'login', null],
  ])('with %s lands on %s', async (_, api, screen, key) => {
    const { bridge, store } = await signedOut(api);
    await store.finishSignIn();
    expect(store.screen.value).toBe(screen);
    expect(argsOf(bridge, 'add_key')).toEqual(key === null ? [] : [{ input: key, source: 'account' }]);
    if (screen !== 'login') expect(store.source.value).toBe('account');
  });

  it('reads the account: user, subscription, tariffs and devices', async () => {
    const { store } = await signedOut();
    await store.finishSignIn();
    expect(store.user.value).toEqual({ via: 'telegram', name: '@ivan' });
    expect(store.sub.value.state).toBe('active');
    expect(store.tariffs.value).toEqual([{ id: 1, months: 1, price: 149 }]);
    expect(store.devices.value.map((d) => d.os)).toEqual(['windows']);
  });

  it.each<[string, 'revoked' | 'devices']>([
    ['revoked', 'revoked'],
    ['devices', 'devices'],
  ])('a working account key clears the %s issue of the old one', async (_, issue) => {
    const { store } = await signedOut();
    store.setIssue(issue, 'x');
    await store.finishSignIn();
    expect(store.issue.value).toBeNull();
    expect(store.keyStored.value).toBe(true);
  });

  it('reads again whether the new session is kept', async () => {
    const { bridge, store } = await signedOut();
    bridge.answer('get_state', { value: sampleState({ signedIn: true, sessionStored: false }) });
    await store.finishSignIn();
    await flush();
    expect(store.signedIn.value).toBe(true);
    expect(store.sessionStored.value).toBe(false);
    expect(store.accountNotice.value).toBe('notStored');
  });

  it('still shows home with the banner when the key is refused', async () => {
    const { bridge, store } = await signedOut();
    bridge.answer('add_key', { error: 'sub_notice:' });
    await store.finishSignIn();
    expect(store.screen.value).toBe('home');
    expect(store.issue.value).toBe('devices');
  });
});

describe('Telegram log-in', () => {
  const started = ok({ link: 'https://t.me/bot?start=x', token: 'tok', ttl: 60 });

  it.each([
    ['no answer', { error: 'network' }, errorText('network')],
    ['a refusal', status(500), tgStartRefused],
    ['an answer without a link', ok({ token: 'tok' }), tgStartRefused],
  ])('does nothing more after %s to the start, and says so', async (_, reply, message) => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': reply as Reply });
    store.go('tgWait');
    await store.startTg();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(opened(bridge)).toEqual([]);
    expect(apiPaths(bridge)).toEqual(['/auth/tg/start']);
    expect(store.tgError.value).toBe(message);
  });

  it('starts afresh after a failed start, forgetting the error and the old link', async () => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': started });
    store.go('tgWait');
    await store.startTg();
    bridge.answerApi('POST /auth/tg/start', { error: 'network' });
    await store.startTg();
    expect(store.tgLink.value).toBeNull();
    bridge.answerApi('POST /auth/tg/start', started);
    await store.startTg();
    expect(store.tgError.value).toBeNull();
    expect(opened(bridge)).toEqual(['https://t.me/bot?start=x', 'https://t.me/bot?start=x']);
  });

  it('opens the bot, polls every 6.5 s and signs in on "ok"', async () => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': started, 'POST /auth/tg/poll': ok({ status: 'wait' }) });
    store.go('tgWait');
    await store.startTg();
    expect(opened(bridge)).toEqual(['https://t.me/bot?start=x']);
    expect(store.tgLink.value).toBe('https://t.me/bot?start=x');
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery - 1);
    expect(apiPaths(bridge)).toEqual(['/auth/tg/start']);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery);
    expect(argsOf(bridge, 'api').slice(1)).toEqual([
      { method: 'POST', path: '/auth/tg/poll', body: { token: 'tok' } },
      { method: 'POST', path: '/auth/tg/poll', body: { token: 'tok' } },
    ]);
    bridge.answerApi('POST /auth/tg/poll', ok({ status: 'ok' }));
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery);
    expect(store.screen.value).toBe('home');
    store.reopenTg();
    expect(opened(bridge)).toHaveLength(2);
  });

  it.each([
    ['an expired token, whatever the status', { 'POST /auth/tg/poll': status(410, { status: 'expired' }) }, 1],
    ['the deadline', { 'POST /auth/tg/poll': { error: 'network' } as Reply }, 9],
  ])('ends on login after %s', async (_, api, polls) => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': started, ...api });
    store.go('tgWait');
    await store.startTg();
    await vi.advanceTimersByTimeAsync(20 * timings.telegramPollEvery);
    expect(store.screen.value).toBe('login');
    expect(apiPaths(bridge).filter((p) => p === '/auth/tg/poll')).toHaveLength(polls);
  });

  it('drops a confirmation that arrives after the screen was left', async () => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': started });
    store.go('tgWait');
    await store.startTg();
    bridge.defer('api');
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery);
    store.go('welcome');
    bridge.next('api').resolve({ status: 200, data: { status: 'ok' } });
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery * 3);
    expect(store.screen.value).toBe('welcome');
    expect(apiPaths(bridge)).toEqual(['/auth/tg/start', '/auth/tg/poll']);
  });

  it('cancelling stops the poll and goes back to login', async () => {
    const { bridge, store } = await signedOut({ 'POST /auth/tg/start': started });
    store.go('tgWait');
    await store.startTg();
    store.cancelTg();
    await vi.advanceTimersByTimeAsync(timings.telegramPollEvery * 2);
    expect(store.screen.value).toBe('login');
    expect(apiPaths(bridge)).toEqual(['/auth/tg/start']);
  });
});

describe('e-mail log-in', () => {
  it.each([
    ['no answer', { error: 'network' } as Reply, errorText('network'), 'welcome'],
    ['a refusal', status(429, { detail: { code: 'too_soon' } }), 'Код уже отправлен — подождите минуту.', 'welcome'],
    ['an unknown refusal', status(400), 'Не удалось отправить код. Попробуйте ещё раз.', 'welcome'],
    ['success', ok(), null, 'emailCode'],
  ])('starting with %s', async (_, reply, message, screen) => {
    const { bridge, store } = await signedOut({ 'POST /auth/email/start': reply });
    expect(await store.startEmail('  a@b.ru ')).toBe(message);
    expect(argsOf(bridge, 'api')).toEqual([{ method: 'POST', path: '/auth/email/start', body: { email: 'a@b.ru' } }]);
    expect(store.email.value).toBe('a@b.ru');
    expect(store.screen.value).toBe(screen);
    const entry = localStorage.getItem(PENDING_EMAIL_KEY);
    expect(entry && JSON.parse(entry)).toEqual(message === null ? { email: 'a@b.ru', at: NOW } : null);
  });

  it.each([
    ['no answer', { error: 'network' } as Reply, errorText('network'), true],
    ['an expired code', status(400, { detail: { code: 'expired' } }), 'Код истёк. Запросите новый.', true],
    ['a wrong code', status(400, { detail: { code: 'bad' } }), 'Неверный код. Проверьте письмо или запросите новый.', true],
    ['the right code', ok(), null, false],
  ])('verifying with %s', async (_, reply, message, keeps) => {
    const { bridge, store } = await signedOut({ 'POST /auth/email/start': ok(), 'POST /auth/email/verify': reply });
    await store.startEmail('a@b.ru');
    expect(await store.verifyEmail('123456')).toBe(message);
    expect(argsOf(bridge, 'api')[1]).toEqual({
      method: 'POST',
      path: '/auth/email/verify',
      body: { email: 'a@b.ru', code: '123456' },
    });
    expect(localStorage.getItem(PENDING_EMAIL_KEY) !== null).toBe(keeps);
    expect(store.screen.value).toBe(keeps ? 'emailCode' : 'home');
  });

  it('reports the network when the account cannot be read after the code', async () => {
    const { store } = await signedOut({ 'POST /auth/email/verify': ok(), 'GET /shop': { error: 'network' } });
    expect(await store.verifyEmail('123456')).toBe(errorText('network'));
  });

  it('resends with the stored address and keeps the entry\'s time', async () => {
    const { bridge, store } = await signedOut({ 'POST /auth/email/start': ok() });
    await store.startEmail('a@b.ru');
    vi.advanceTimersByTime(30_000);
    store.resendEmail();
    await flush();
    expect(argsOf(bridge, 'api')).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem(PENDING_EMAIL_KEY)!).at).toBe(NOW);
  });
});

describe('trial and payment', () => {
  it.each([
    ['a refusal', status(403), 'Пробный период сейчас недоступен. Напишите в поддержку.', 'welcome'],
    ['no answer', { error: 'network' } as Reply, 'Пробный период сейчас недоступен. Напишите в поддержку.', 'welcome'],
    ['success', ok(), null, 'home'],
  ])('starting the trial with %s', async (_, reply, message, screen) => {
    const { store } = await signedOut({ 'POST /trial': reply });
    expect(await store.startTrial()).toBe(message);
    expect(store.screen.value).toBe(screen);
  });

  it.each([
    ['no answer', { error: 'network' } as Reply],
    ['a refusal', status(500, { url: 'https://pay.example' })],
    ['no page', ok({ invoice_id: 'i' })],
  ])('a payment with %s is reported', async (_, reply) => {
    const { store } = await signedOut({ 'POST /pay': reply });
    expect(await store.pay(3, 'card')).toBe('Не удалось создать платёж. Попробуйте другой способ.');
    expect(store.payWaiting.value).toBe(false);
  });

  it('opens the page, polls every 5 s and finishes on "paid"', async () => {
    const { bridge, store } = await signedOut({
      'POST /pay': ok({ url: 'https://pay.example/i', invoice_id: 'a/b 1' }),
      'GET /payment/a%2Fb%201': ok({ status: 'pending' }),
    });
    store.setIssue('expired');
    expect(await store.pay(3, 'sbp')).toBeNull();
    expect(argsOf(bridge, 'api')[0]).toEqual({
      method: 'POST',
      path: '/pay',
      body: { kind: 'tariff', tariff_id: 3, method: 'sbp' },
    });
    expect(opened(bridge)).toEqual(['https://pay.example/i']);
    expect(store.payWaiting.value).toBe(true);
    await vi.advanceTimersByTimeAsync(timings.paymentPollEvery * 2);
    expect(apiPaths(bridge).filter((p) => p.startsWith('/payment/'))).toHaveLength(2);
    bridge.answerApi('GET /payment/a%2Fb%201', ok({ status: 'paid' }));
    await vi.advanceTimersByTimeAsync(timings.paymentPollEvery);
    expect(store.payWaiting.value).toBe(false);
    expect(store.issue.value).toBeNull();
    expect(store.screen.value).toBe('home');
  });

  it('gives up after 30 minutes', async () => {
    const { bridge, store } = await signedOut({ 'POST /pay': ok({ url: 'https://pay.example/i', invoice_id: 7 }) });
    await store.pay(1, 'crypto');
    await vi.advanceTimersByTimeAsync(timings.paymentWait + 3 * timings.paymentPollEvery);
    expect(store.payWaiting.value).toBe(false);
    const polls = apiPaths(bridge).filter((p) => p === '/payment/7').length;
    expect(polls).toBe(timings.paymentWait / timings.paymentPollEvery);
  });

  it.each([
    ['leaving the screen', 'go'],
    ['a Telegram log-in', 'tg'],
  ])('%s stops the payment poll and keeps the wait shown', async (_, how) => {
    const { bridge, store } = await signedOut({ 'POST /pay': ok({ url: 'https://pay.example/i', invoice_id: 7 }) });
    await store.pay(1, 'card');
    if (how === 'go') store.go('account');
    else void store.startTg();
    await vi.advanceTimersByTimeAsync(timings.paymentPollEvery * 3);
    expect(apiPaths(bridge).filter((p) => p === '/payment/7')).toEqual([]);
    expect(store.payWaiting.value).toBe(true);
  });
});

describe('an account that cannot be read', () => {
  const accountKey = (view = {}) => sampleState(view, { ...keyProfile(), source: 'account' });

  it.each([
    ['the session could not be read', 'idle', 'signedOut', accountKey(), {}],
    ['the service refuses the session', 'done', 'signedOut', accountKey({ signedIn: true }), { 'GET /me': status(401) }],
    ['the service does not answer', 'failed', null, accountKey({ signedIn: true }), { 'GET /me': { error: 'network' } as Reply }],
    ['the session is not kept', 'done', 'notStored', accountKey({ signedIn: true, sessionStored: false }), {}],
    ['an older back end', 'done', null, accountKey({ signedIn: true, sessionStored: undefined }), {}],
  ])('when %s: the read is %s and the notice %s', async (_, read, notice, state, api) => {
    const { store } = await startStore(state, { api: { ...account, ...api } });
    expect(store.keyStored.value).toBe(true);
    expect(store.accountRead.value).toBe(read);
    expect(store.accountNotice.value).toBe(notice);
  });

  it('a key account never shows an account notice', async () => {
    const { store } = await startStore(sampleState({}, keyProfile()));
    expect(store.accountNotice.value).toBeNull();
  });

  it('reads again on request and shows the tariffs', async () => {
    const { bridge, store } = await startStore(accountKey({ signedIn: true }), {
      api: { ...account, 'GET /shop': { error: 'network' } },
    });
    expect(store.accountRead.value).toBe('failed');
    bridge.answerApi('GET /shop', account['GET /shop']);
    store.readAccount();
    expect(store.accountRead.value).toBe('reading');
    await flush();
    expect(store.accountRead.value).toBe('done');
    expect(store.tariffs.value).toHaveLength(1);
  });
});

describe('the devices count', () => {
  const me = (used: number) => ok({ subscription: { status: 'active', devices_used: used, devices_total: 5 } });

  it.each([
    ['a list of one', 1, ok(single)],
    ['an empty list', 0, ok({ mode: 'single', sub_url: 'https://sub.example/acc', devices: [] })],
    ['no list (legacy keys)', 3, ok({ mode: 'legacy', keys: [{ key_data: 'vless://a' }] })],
  ])('with %s is %s on every screen', async (_, count, keys) => {
    const { store } = await signedOut({ 'GET /me': me(3), 'GET /keys': keys });
    await store.finishSignIn();
    expect(store.deviceCount.value).toBe(count);
    expect(store.devicesKnown.value).toBe(count !== 3);
  });
});

describe('devices and logging out', () => {
  it('removes a device, reads the account again and retries a devices issue', async () => {
    const state = sampleState({}, keyProfile(sampleSub(), { source: 'account' }));
    const { bridge, store } = await startStore(state, {
      api: { ...account, 'POST /devices/delete': ok() },
      answers: { add_key: { value: sampleSub() } },
    });
    store.setIssue('devices', 'x');
    await store.removeDevice('d1');
    expect(apiPaths(bridge)).toEqual(['/devices/delete', '/me', '/keys', '/shop', '/me', '/keys', '/shop']);
    expect(store.issue.value).toBeNull();
  });

  it('a refused removal reads nothing', async () => {
    const { bridge, store } = await signedOut({ 'POST /devices/delete': status(404) });
    await store.removeDevice('d1');
    expect(apiPaths(bridge)).toEqual(['/devices/delete']);
  });

  it('logs out after disconnecting and waits for the back end', async () => {
    const state = sampleState({ connected: { serverId: 's0', started: NOW, httpPort: 1 } }, keyProfile());
    const { bridge, store } = await startStore(state, { deferred: ['logout'] });
    const done = store.logout();
    expect(store.conn.value).toBe('disconnecting');
    await flush();
    expect(store.screen.value).toBe('home');
    bridge.next('logout').resolve();
    await done;
    expect(store.screen.value).toBe('welcome');
  });
});
