import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import type { FakeScript, Reply } from '../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../kit/samples';
import { HWID, keysAnswer, meAnswer, shopAnswer, signedInAnswers } from './support/account';
import { close, useBrowser } from './support/browser';
import {
  apiCalls,
  calls,
  commands,
  currentScreen,
  go,
  noAnswer,
  ok,
  onScreen,
  openScreens,
  opened,
  refused,
  settle,
} from './support/screens';

useBrowser();

const BOT_LINK = 'https://t.me/korvenal_bot?start=abc';

const keys = keysAnswer([
  [HWID, 'Рабочий ноутбук', 'Windows 11', 'сейчас'],
  ['phone-1', 'iPhone', 'iPadOS', 'вчера'],
  ['mac-1', '', 'Darwin', ''],
]);

// A signed-in account whose key the back end accepts.
function account(api: Record<string, Reply> = {}, extra: FakeScript = {}): FakeScript {
  return {
    ...extra,
    answers: { add_key: { value: sampleSub() }, ...extra.answers },
    api: {
      'GET /me': meAnswer({ username: 'anna', daysLeft: 20, devicesUsed: 2 }),
      'GET /keys': keys,
      'GET /shop': shopAnswer([
        [1, 1, 149],
        [3, 3, 399],
        [12, 12, 1190],
      ]),
      ...api,
    },
  };
}

let page: Page;
afterEach(async () => {
  if (page) await close(page);
});

// Texts as shown, with the number format's no-break spaces read as plain ones.
const shown = (value: string) => value.replace(/\u00a0/g, ' ');
const text = async (selector: string) => shown(await page.locator(selector).innerText());

describe('login', () => {
  it('offers Telegram and e-mail, each leading to its screen', async () => {
    page = await openScreens({}, { screen: 'login' });
    expect(await text('.screen-head h1')).toBe('Вход в аккаунт');
    expect(await page.locator('.glyph-box.telegram').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
      'rgb(42, 171, 238)',
    );
    await page.getByRole('button', { name: /По почте/ }).click();
    await onScreen(page, 'email');
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'login');
    await page.getByRole('button', { name: /Через Telegram/ }).click();
    await onScreen(page, 'tgWait');
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'login');
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'welcome');
  });
});

describe('Telegram log-in', () => {
  const tgStart = ok({ link: BOT_LINK, token: 'tok-1', ttl: 300 });

  it('opens the bot, polls every 6.5 s and ends on home once confirmed', async () => {
    page = await openScreens(
      account({ 'POST /auth/tg/start': tgStart, 'POST /auth/tg/poll': ok({ status: 'pending' }) }),
      { screen: 'tgWait', clock: true },
    );
    await expect.poll(() => opened(page)).toEqual([BOT_LINK]);
    expect(await text('.steps')).toContain('Откроется бот @korvenal_bot');
    expect(await text('.waiting')).toBe('Ждём подтверждения · 10:00');
    await page.clock.runFor(6_500);
    await expect.poll(async () => (await apiCalls(page, '/auth/tg/poll')).length).toBe(1);
    expect((await apiCalls(page, '/auth/tg/poll'))[0].body).toEqual({ token: 'tok-1' });
    await page.clock.runFor(6_500);
    await expect.poll(async () => (await apiCalls(page, '/auth/tg/poll')).length).toBe(2);
    // The countdown counts from ten minutes whatever lifetime the service gave.
    expect(await text('.waiting')).toBe('Ждём подтверждения · 9:47');
    await page.getByRole('button', { name: 'Открыть Telegram ещё раз' }).click();
    await expect.poll(() => opened(page)).toEqual([BOT_LINK, BOT_LINK]);
    await page.evaluate(() => {
      const w = window as unknown as { __KORVENAL_FAKE__: { answerApi(route: string, reply: unknown): void } };
      w.__KORVENAL_FAKE__.answerApi('POST /auth/tg/poll', { value: { status: 200, data: { status: 'ok' } } });
    });
    await page.clock.runFor(6_500);
    await onScreen(page, 'home');
    expect((await commands(page, 'add_key'))[0].args).toEqual({ input: 'https://sub.example/account', source: 'account' });
  });

  it.each([
    ['"expired" with 410', refused(410, { status: 'expired' })],
    ['"expired" with 200', ok({ status: 'expired' })],
  ])('a poll answer %s ends on login', async (_name, reply) => {
    page = await openScreens(account({ 'POST /auth/tg/start': tgStart, 'POST /auth/tg/poll': reply }), {
      screen: 'tgWait',
      clock: true,
    });
    await expect.poll(() => opened(page)).toHaveLength(1);
    await page.clock.runFor(6_500);
    await onScreen(page, 'login');
  });

  it('a confirmation whose account cannot be read ends the poll and leaves the wait usable', async () => {
    page = await openScreens(
      account({ 'POST /auth/tg/start': tgStart, 'POST /auth/tg/poll': ok({ status: 'ok' }), 'GET /me': noAnswer }),
      { screen: 'tgWait', clock: true },
    );
    await expect.poll(() => opened(page)).toHaveLength(1);
    await page.clock.runFor(6_500);
    await expect.poll(async () => (await apiCalls(page, '/me')).length).toBe(1);
    await page.clock.runFor(30_000);
    expect(await apiCalls(page, '/auth/tg/poll')).toHaveLength(1);
    expect(await currentScreen(page)).toBe('tgWait');
    await page.getByRole('button', { name: 'Отмена' }).click();
    await onScreen(page, 'login');
  });

  it.each([
    ['no answer', noAnswer, 'Нет связи с сервером Korvenal. Проверьте интернет.'],
    ['a refusal', refused(503), 'Не удалось начать вход через Telegram. Попробуйте ещё раз.'],
  ])('a start with %s opens nothing and says why instead of counting', async (_name, reply, message) => {
    page = await openScreens(account({ 'POST /auth/tg/start': reply }), { screen: 'tgWait', clock: true });
    await expect.poll(async () => (await apiCalls(page, '/auth/tg/start')).length).toBe(1);
    await page.clock.runFor(20_000);
    expect(await opened(page)).toEqual([]);
    expect(await apiCalls(page, '/auth/tg/poll')).toEqual([]);
    expect(await currentScreen(page)).toBe('tgWait');
    expect(await text('.viewport .error')).toBe(message);
    expect(await page.locator('.waiting').count()).toBe(0);
  });

  it.each(['Отмена', 'Назад'])('"%s" stops the poll and goes to login', async (button) => {
    page = await openScreens(account({ 'POST /auth/tg/start': tgStart, 'POST /auth/tg/poll': ok({}) }), {
      screen: 'tgWait',
      clock: true,
    });
    await expect.poll(() => opened(page)).toHaveLength(1);
    await page.getByRole('button', { name: button, exact: true }).click();
    await onScreen(page, 'login');
    await page.clock.runFor(30_000);
    expect(await apiCalls(page, '/auth/tg/poll')).toEqual([]);
  });

  it('leaving the screen while a poll step is under way ignores its late answer', async () => {
    page = await openScreens({ ...account(), deferred: ['api'] }, { screen: 'tgWait', clock: true });
    await settle(page, 'api', tgStart);
    await expect.poll(() => opened(page)).toHaveLength(1);
    await page.clock.runFor(6_500);
    await expect.poll(async () => (await apiCalls(page, '/auth/tg/poll')).length).toBe(1);
    await go(page, 'settings');
    await settle(page, 'api', ok({ status: 'ok' }));
    await page.clock.runFor(30_000);
    expect(await apiCalls(page, '/me')).toEqual([]);
    expect(await currentScreen(page)).toBe('settings');
  });
});

describe('e-mail log-in', () => {
  const field = () => page.getByRole('textbox', { name: 'Почта' });
  const submit = () => page.getByRole('button', { name: 'Получить код' });

  it('sends the code only for a plausible address and then asks for the code', async () => {
    page = await openScreens(account({ 'POST /auth/email/start': ok() }), { screen: 'email' });
    for (const wrong of ['', 'anna', 'anna@example', 'an na@example.com', 'anna@example.c']) {
      await field().fill(wrong);
      expect(await submit().isDisabled(), wrong).toBe(true);
    }
    await field().fill('  anna@example.com ');
    await submit().click();
    await onScreen(page, 'emailCode');
    expect((await apiCalls(page, '/auth/email/start'))[0].body).toEqual({ email: 'anna@example.com' });
    const entry = await page.evaluate(() => JSON.parse(localStorage.getItem('korvenal.pendingEmail') ?? 'null'));
    expect(entry.email).toBe('anna@example.com');
    expect(await text('.lead')).toBe('Отправили шестизначный код на anna@example.com. Код действует 10 минут.');
  });

  it.each([
    ['too_soon', refused(429, { detail: { code: 'too_soon' } }), 'Код уже отправлен — подождите минуту.'],
    ['too_many', refused(429, { detail: { code: 'too_many' } }), 'Слишком много попыток. Попробуйте позже.'],
    ['bad_email', refused(422, { detail: { code: 'bad_email' } }), 'Проверьте адрес почты.'],
    ['another code', refused(500, { detail: { code: 'boom' } }), 'Не удалось отправить код. Попробуйте ещё раз.'],
    ['no answer', noAnswer, 'Нет связи с сервером Korvenal. Проверьте интернет.'],
  ])('a start refused with %s shows its message until the address is edited', async (_name, reply, message) => {
    page = await openScreens(account({ 'POST /auth/email/start': reply }), { screen: 'email' });
    await field().fill('anna@example.com');
    await submit().click();
    await expect.poll(() => text('.viewport .error')).toBe(message);
    expect(await currentScreen(page)).toBe('email');
    await field().press('Backspace');
    expect(await text('.viewport .error')).toBe('');
  });

  it('reads "Отправляем…" while the request runs', async () => {
    page = await openScreens({ ...account(), deferred: ['api'] }, { screen: 'email' });
    await field().fill('anna@example.com');
    await submit().click();
    const button = page.getByRole('button', { name: 'Отправляем…' });
    expect(await button.isDisabled()).toBe(true);
    await settle(page, 'api', ok());
    await onScreen(page, 'emailCode');
  });
});

describe('e-mail code', () => {
  const code = () => page.getByRole('textbox', { name: 'Введите код' });
  const verifies = async () => (await apiCalls(page, '/auth/email/verify')).map((call) => call.body);

  // pauseClock: time stands still from before the code screen opens, so that its count and
  // its clock's ticks start together and only the test moves time on.
  async function openCode(api: Record<string, Reply>, extra: FakeScript = {}, pauseClock = false) {
    page = await openScreens(account(api, extra), { screen: 'email', clock: true });
    if (pauseClock) await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
    await page.getByRole('textbox', { name: 'Почта' }).fill('anna@example.com');
    await page.getByRole('button', { name: 'Получить код' }).click();
    await onScreen(page, 'emailCode');
  }

  it('is focused, keeps digits only and submits the six digits once', async () => {
    await openCode({ 'POST /auth/email/start': ok(), 'POST /auth/email/verify': ok() }, { deferred: [] });
    // Focused once the screen has drawn.
    await expect.poll(() => code().evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await code().getAttribute('placeholder')).toBe('••••••');
    await code().pressSequentially('12a34');
    expect(await code().inputValue()).toBe('1234');
    await code().pressSequentially('5678');
    await onScreen(page, 'home');
    expect(await verifies()).toEqual([{ email: 'anna@example.com', code: '123456' }]);
    expect(await page.evaluate(() => localStorage.getItem('korvenal.pendingEmail'))).toBeNull();
  });

  it.each([
    ['a wrong code', refused(400, { detail: { code: 'bad_code' } }), 'Неверный код. Проверьте письмо или запросите новый.'],
    ['expired', refused(400, { detail: { code: 'expired' } }), 'Код истёк. Запросите новый.'],
    ['too_many', refused(429, { detail: { code: 'too_many' } }), 'Слишком много попыток. Запросите новый код.'],
    ['no answer', noAnswer, 'Нет связи с сервером Korvenal. Проверьте интернет.'],
  ])('%s shows its message, outlines the field and lets the same code go again', async (_n, reply, message) => {
    await openCode({ 'POST /auth/email/start': ok(), 'POST /auth/email/verify': reply });
    await code().fill('654321');
    await expect.poll(() => text('.viewport .error')).toBe(message);
    expect(await code().getAttribute('class')).toContain('invalid');
    expect(await code().isEnabled()).toBe(true);
    await code().press('Enter');
    await expect.poll(async () => (await verifies()).length).toBe(2);
    expect(await currentScreen(page)).toBe('emailCode');
  });

  it('an accepted code whose account cannot be read leaves the field usable with a message', async () => {
    await openCode({ 'POST /auth/email/start': ok(), 'POST /auth/email/verify': ok(), 'GET /me': noAnswer });
    await code().fill('123456');
    await expect.poll(() => text('.viewport .error')).toBe('Нет связи с сервером Korvenal. Проверьте интернет.');
    expect(await code().isEnabled()).toBe(true);
    expect(await currentScreen(page)).toBe('emailCode');
  });

  it('disables the field while the code is checked and never sends it twice', async () => {
    await openCode({ 'POST /auth/email/start': ok() });
    await page.evaluate(() => {
      const w = window as unknown as { __KORVENAL_FAKE__: { defer(command: string): void } };
      w.__KORVENAL_FAKE__.defer('api');
    });
    await code().fill('111111');
    await expect.poll(() => code().isDisabled()).toBe(true);
    await settle(page, 'api', ok());
    await expect.poll(async () => (await commands(page, 'api')).length).toBeGreaterThan(2);
  });

  it('locks the resend for 60 s from opening and again after each resend', async () => {
    await openCode({ 'POST /auth/email/start': ok() }, {}, true);
    const resend = () => page.locator('.button-pair .btn').first();
    expect(await resend().innerText()).toBe('Повторно — через 60 с');
    expect(await resend().isDisabled()).toBe(true);
    // Half a second past each mark, as the clock's ticks start a frame after the screen.
    await page.clock.runFor(15_500);
    expect(await resend().innerText()).toBe('Повторно — через 45 с');
    await page.clock.runFor(45_000);
    expect(await resend().innerText()).toBe('Отправить ещё раз');
    const before = await page.evaluate(() => localStorage.getItem('korvenal.pendingEmail'));
    await resend().click();
    await expect.poll(async () => (await apiCalls(page, '/auth/email/start')).length).toBe(2);
    expect(await resend().innerText()).toBe('Повторно — через 60 с');
    expect(await page.evaluate(() => localStorage.getItem('korvenal.pendingEmail'))).toBe(before);
  });

  it.each([
    ['Назад', null],
    ['Изменить почту', 'anna@example.com'],
  ])('"%s" goes back to the address; the pending entry is %s', async (button, left) => {
    await openCode({ 'POST /auth/email/start': ok() });
    await page.getByRole('button', { name: button, exact: true }).click();
    await onScreen(page, 'email');
    const entry = await page.evaluate(() => localStorage.getItem('korvenal.pendingEmail'));
    expect(entry === null ? null : JSON.parse(entry).email).toBe(left);
    expect(await page.getByRole('textbox', { name: 'Почта' }).inputValue()).toBe('anna@example.com');
  });
});

describe('account', () => {
  it('shows the signed-in profile, its devices, the service links and logs out', async () => {
    page = await openScreens(account({}, { answers: signedInAnswers }), { screen: 'account' });
    await expect.poll(() => text('.profile-name')).toBe('@anna');
    expect(await text('.avatar')).toBe('A');
    expect(await text('.profile')).toContain('Вход через Telegram');
    expect(await text('.subcard')).toContain('осталось 20 дней');
    await page.getByRole('button', { name: /Поддержка/ }).click();
    await page.getByRole('button', { name: /Инструкции и вопросы/ }).click();
    expect(await opened(page)).toEqual(['https://t.me/korvenal_support', 'https://korvenal.app']);
    // The count is the list's, which the service gave: three devices.
    await page.getByRole('button', { name: /Устройства\s*3 из 5/ }).click();
    await onScreen(page, 'devices');
    await page.getByRole('button', { name: 'Назад' }).click();
    await page.getByRole('button', { name: /Выйти из аккаунта/ }).click();
    await onScreen(page, 'welcome');
    expect(await commands(page, 'logout')).toHaveLength(1);
  });

  it('with a key shows the key, the call to sign in and removes the key', async () => {
    page = await openScreens(
      { answers: { get_state: { value: sampleState({}, keyProfile()) }, refresh_sub: { value: sampleSub() } } },
      { screen: 'account' },
    );
    expect(await page.getByRole('main').getByText(/^Серверов в ключе/).innerText()).toBe('Серверов в ключе: 2');
    await page.getByRole('button', { name: 'Войти в аккаунт Korvenal' }).click();
    await onScreen(page, 'login');
    await go(page, 'account');
    await page.getByRole('button', { name: 'Заменить ключ' }).click();
    await onScreen(page, 'addKey');
    await go(page, 'account');
    await page.getByRole('button', { name: /Удалить ключ/ }).click();
    await onScreen(page, 'welcome');
    expect(await commands(page, 'remove_key')).toHaveLength(1);
  });
});

describe('devices', () => {
  it('lists each device with its system and removes another one', async () => {
    page = await openScreens(account({ 'POST /devices/delete': ok() }, { answers: signedInAnswers }), { screen: 'devices' });
    await expect.poll(() => page.locator('.card .row').count()).toBe(3);
    expect(await text('.lead')).toBe('3 из 5');
    const rows = await page.locator('.card .row').evaluateAll((els) => els.map((el) => (el as HTMLElement).innerText));
    expect(rows.map((row) => row.replace(/\n+/g, ' | '))).toEqual([
      'Рабочий ноутбук | Windows · Это устройство',
      'iPhone | iOS · вчера',
      'Устройство | macOS',
    ]);
    expect(await page.getByRole('button', { name: 'Отключить' }).count()).toBe(2);
    await page.getByRole('button', { name: 'Отключить' }).first().click();
    await expect.poll(() => apiCalls(page, '/devices/delete')).toEqual([
      { method: 'POST', path: '/devices/delete', body: { hwid: 'phone-1' } },
    ]);
    await expect.poll(async () => (await apiCalls(page, '/me')).length).toBe(2);
  });
});

describe('renew', () => {
  const payOk = ok({ url: 'https://pay.example/inv/7', invoice_id: 'inv 7' });

  async function openRenew(api: Record<string, Reply>, clock = false) {
    page = await openScreens(account(api, { answers: signedInAnswers }), { screen: 'renew', clock });
    await page.getByRole('radio').first().waitFor();
  }

  it('spins, with a way back, while the account is being read', async () => {
    page = await openScreens(account({}, { answers: signedInAnswers, deferred: ['api'] }), { screen: 'renew' });
    expect(await page.locator('.viewport .spinner').count()).toBe(1);
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'account');
  });

  it('picks the 3-month tariff, marks the longest and shows the price per month', async () => {
    await openRenew({});
    const radios = page.getByRole('radio');
    expect(await radios.evaluateAll((els) => els.map((el) => el.getAttribute('aria-checked')))).toEqual([
      'false',
      'true',
      'false',
    ]);
    expect(shown(await radios.nth(2).innerText()).replace(/\n+/g, ' | ')).toBe('12 мес. | Выгоднее всего | 99 ₽/мес | 1 190 ₽');
    expect(await radios.nth(0).innerText()).not.toContain('₽/мес');
    expect(await page.getByRole('button', { name: /Оплатить/ }).innerText()).toBe('Оплатить 399 ₽');
    await radios.nth(2).click();
    expect(shown(await page.getByRole('button', { name: /Оплатить/ }).innerText())).toBe('Оплатить 1 190 ₽');
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'account');
  });

  it('pays by the chosen method, waits for "paid" and ends on home', async () => {
    await openRenew({ 'POST /pay': payOk, 'GET /payment/inv%207': ok({ status: 'open' }) }, true);
    await page.getByRole('button', { name: 'Карта' }).click();
    await page.getByRole('button', { name: /Оплатить/ }).click();
    await expect.poll(() => opened(page)).toEqual(['https://pay.example/inv/7']);
    expect((await apiCalls(page, '/pay'))[0].body).toEqual({ kind: 'tariff', tariff_id: 3, method: 'card' });
    expect(await text('.note')).toBe('Ждём оплату — после неё подписка продлится сама.');
    await page.clock.runFor(5_000);
    await expect.poll(async () => (await apiCalls(page, '/payment/inv%207')).length).toBe(1);
    await page.evaluate(() => {
      const w = window as unknown as { __KORVENAL_FAKE__: { answerApi(route: string, reply: unknown): void } };
      w.__KORVENAL_FAKE__.answerApi('GET /payment/inv%207', { value: { status: 200, data: { status: 'paid' } } });
    });
    await page.clock.runFor(5_000);
    await onScreen(page, 'home');
  });

  it.each([
    ['no answer', noAnswer],
    ['a refusal', refused(400)],
    ['no page address', ok({ invoice_id: 7 })],
  ])('a payment with %s shows its message and opens nothing', async (_name, reply) => {
    await openRenew({ 'POST /pay': reply });
    await page.getByRole('button', { name: /Оплатить/ }).click();
    await expect.poll(() => text('.viewport .error')).toBe('Не удалось создать платёж. Попробуйте другой способ.');
    expect(await opened(page)).toEqual([]);
    expect(await text('.note')).toBe('Откроется страница оплаты. После оплаты подписка продлится сама.');
  });

  it('stops waiting after 30 minutes without "paid"', async () => {
    await openRenew({ 'POST /pay': payOk, 'GET /payment/inv%207': noAnswer }, true);
    await page.getByRole('button', { name: /Оплатить/ }).click();
    await expect.poll(() => text('.note')).toContain('Ждём оплату');
    await page.clock.runFor(5_000);
    await page.clock.fastForward(1_800_000);
    await page.clock.runFor(5_000);
    await expect.poll(() => text('.note')).toBe('Откроется страница оплаты. После оплаты подписка продлится сама.');
    const steps = (await apiCalls(page, '/payment/inv%207')).length;
    await page.clock.runFor(60_000);
    expect((await apiCalls(page, '/payment/inv%207')).length).toBe(steps);
  });

  it('leaving while a payment is awaited stops the poll; back again it still reads as awaited', async () => {
    await openRenew({ 'POST /pay': payOk, 'GET /payment/inv%207': ok({ status: 'open' }) }, true);
    await page.getByRole('button', { name: /Оплатить/ }).click();
    await expect.poll(() => opened(page)).toHaveLength(1);
    await page.getByRole('button', { name: 'Назад' }).click();
    await onScreen(page, 'account');
    await page.clock.runFor(30_000);
    expect(await apiCalls(page, '/payment/inv%207')).toEqual([]);
    await go(page, 'renew');
    expect(await text('.note')).toBe('Ждём оплату — после неё подписка продлится сама.');
    await page.clock.runFor(30_000);
    expect(await apiCalls(page, '/payment/inv%207')).toEqual([]);
    expect((await calls(page)).length).toBeGreaterThan(0);
  });
});
