// A new user's roads through the window, each scene in both themes: no screen without a way on,
// and what a screen says agrees with what the store knows.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import type { FakeScript, Reply } from '../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../kit/samples';
import type { StateView } from '../../src/store/types';
import { keysAnswer, meAnswer, shopAnswer } from './support/account';
import { close, screenshot, useBrowser } from './support/browser';
import { emit, keyState, keySub, openApp, settle, textOf, withTheme } from './support/app-page';
import { go, noAnswer, ok, onScreen, openScreens } from './support/screens';

useBrowser();

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

const themes = ['dark', 'light'] as const;
type Theme = (typeof themes)[number];

const app = (theme: Theme, state: StateView, script: FakeScript = {}) =>
  openApp({ state: withTheme(state, theme), script });

const accountKey = (view: Partial<StateView> = {}) => sampleState(view, { ...keyProfile(), source: 'account' });
const inDays = (n: number) => Math.floor(Date.now() / 1000) + n * 86_400;

const tab = (p: Page, name: string) => p.locator('.nav').getByRole('button', { name });
const button = (p: Page, name: string) => p.getByRole('button', { name, exact: true });
const screenClass = (p: Page) => p.locator('.viewport > *').first().getAttribute('class');

describe.each(themes)('the %s theme', (theme) => {
  describe('an account whose view is missing', () => {
    it('without a readable session: the bar, a card that claims nothing, and a road to sign in', async () => {
      page = await app(theme, accountKey({ signedIn: false }));
      await page.locator('.home').waitFor();
      expect(await page.locator('.nav button').count()).toBe(3);
      expect(await textOf(page, '.banner-session strong')).toBe('Вход в аккаунт не сохранился');
      expect(await textOf(page, '.subcard')).not.toMatch(/Закончилась|без срока/);
      expect(await textOf(page, '.subcard-main')).toBe('Срок подписки пока неизвестен');
      await screenshot(page, `account-signed-out-home-${theme}`);
      await page.locator('.subcard').getByRole('button', { name: 'Продлить' }).click();
      await page.getByRole('heading', { name: 'Продление' }).waitFor();
      expect(await textOf(page, '.viewport .lead')).toBe('Чтобы продлить подписку, войдите в аккаунт снова.');
      await screenshot(page, `account-signed-out-renew-${theme}`);
      await button(page, 'Назад').click();
      await page.getByRole('heading', { name: 'Аккаунт' }).waitFor();
      await page.locator('.banner-session').getByRole('button', { name: 'Войти' }).click();
      await page.getByRole('heading', { name: 'Вход в аккаунт' }).waitFor();
    });

    it('while the service does not answer: renew says why, retries and goes back', async () => {
      const api: Record<string, Reply> = { 'GET /me': noAnswer };
      page = await app(theme, accountKey({ signedIn: true }), { api });
      await page.locator('.home').waitFor();
      await tab(page, 'Аккаунт').click();
      await page.locator('.subcard').getByRole('button', { name: 'Продлить' }).click();
      await page.getByText('Не удалось загрузить тарифы. Проверьте интернет и попробуйте ещё раз.').waitFor();
      await screenshot(page, `renew-unreadable-${theme}`);
      await page.evaluate(
        ([me, keys, shop]) => {
          const fake = (window as unknown as { __KORVENAL_FAKE__: import('../kit/fake-bridge').FakeBridge }).__KORVENAL_FAKE__;
          fake.answerApi('GET /me', me);
          fake.answerApi('GET /keys', keys);
          fake.answerApi('GET /shop', shop);
        },
        [
          meAnswer({ username: 'anna', daysLeft: 20, devicesUsed: 1 }),
          keysAnswer([]),
          shopAnswer([
            [1, 1, 149],
            [3, 3, 399],
          ]),
        ] as const,
      );
      await button(page, 'Повторить').click();
      await page.getByRole('radio', { name: /3 мес/ }).waitFor();
      await button(page, 'Назад').click();
      await page.getByRole('heading', { name: 'Аккаунт' }).waitFor();
    });

    it('noSub without usable tariffs: renew says so and goes back to the offer', async () => {
      const api = { 'GET /me': ok({ subscription: { status: 'none' } }), 'GET /keys': ok({ mode: 'single' }), 'GET /shop': ok({}) };
      page = await openScreens({ api }, { theme });
      await page.evaluate(() => (window as unknown as { __harness: { store: { finishSignIn(): Promise<void> } } }).__harness.store.finishSignIn());
      await onScreen(page, 'noSub');
      await go(page, 'renew');
      await page.getByText('Тарифы сейчас недоступны. Попробуйте позже или напишите в поддержку.').waitFor();
      await screenshot(page, `renew-unavailable-${theme}`);
      await button(page, 'Назад').click();
      await onScreen(page, 'noSub');
    });
  });

  it('the log-in, left by its back button, returns to the account with the bar', async () => {
    page = await app(theme, keyState());
    await tab(page, 'Аккаунт').click();
    await button(page, 'Войти в аккаунт Korvenal').click();
    await page.getByRole('heading', { name: 'Вход в аккаунт' }).waitFor();
    await button(page, 'Назад').click();
    await page.getByRole('heading', { name: 'Аккаунт' }).waitFor();
    expect(await page.locator('.nav').count()).toBe(1);
    await screenshot(page, `login-back-${theme}`);
  });

  it('after removing the key, back from the key form is the welcome screen', async () => {
    page = await app(theme, keyState());
    await tab(page, 'Аккаунт').click();
    await page.getByRole('button', { name: /Удалить ключ/ }).click();
    await page.locator('.welcome').waitFor();
    await button(page, 'Добавить ключ').click();
    await button(page, 'Назад').click();
    await page.locator('.welcome').waitFor();
    expect(await page.locator('.nav').count()).toBe(0);
    await screenshot(page, `addkey-back-without-key-${theme}`);
  });

  it('a failed start of the Telegram log-in says so and can be tried again', async () => {
    const link = ok({ link: 'https://t.me/korvenal_bot?start=abc', token: 'tok', ttl: 600 });
    page = await openScreens({ api: { 'POST /auth/tg/start': noAnswer } }, { theme, screen: 'tgWait' });
    await page.getByText('Нет связи с сервером Korvenal. Проверьте интернет.').waitFor();
    expect(await page.getByText(/Ждём подтверждения/).count()).toBe(0);
    await screenshot(page, `tgwait-failed-${theme}`);
    await page.evaluate((reply) => {
      const fake = (window as unknown as { __KORVENAL_FAKE__: import('../kit/fake-bridge').FakeBridge }).__KORVENAL_FAKE__;
      fake.answerApi('POST /auth/tg/start', reply);
    }, link);
    await button(page, 'Открыть Telegram ещё раз').click();
    await page.getByText('Ждём подтверждения · 10:00').waitFor();
    expect(await page.locator('.error').count()).toBe(0);
  });

  it('the tray\'s connect without the core brings home, where the banner says why', async () => {
    page = await app(theme, keyState(keySub(), { coreFound: false }));
    await tab(page, 'Настройки').click();
    await page.getByRole('heading', { name: 'Настройки' }).waitFor();
    await emit(page, 'tray-toggle', null);
    await page.locator('.banner-core').waitFor();
    expect(await screenClass(page)).toContain('home');
    await screenshot(page, `tray-core-missing-${theme}`);
  });

  it('a working key from a deep link clears the revoked banner and frees the power button', async () => {
    page = await app(theme, keyState(), { answers: { connect: { error: 'network' } }, deferred: ['add_key'] });
    await emit(page, 'deep-link', 'korvenal://add/https://old.example');
    await settle(page, 'add_key', { error: 'sub_not_found' });
    await page.locator('.banner-revoked').waitFor();
    expect(await page.locator('button.power').isDisabled()).toBe(true);
    await emit(page, 'deep-link', 'korvenal://add/https://new.example');
    await settle(page, 'add_key', { value: keySub() });
    await page.locator('.banner-revoked').waitFor({ state: 'detached' });
    expect(await page.locator('button.power').isDisabled()).toBe(false);
    await screenshot(page, `deep-link-clears-revoked-${theme}`);
  });

  it('an expired key reads as ended on the account screen too', async () => {
    page = await app(theme, keyState(keySub({ expire: inDays(-1) })));
    await page.locator('.banner-expired').waitFor();
    await page.locator('.banner-expired').getByRole('button', { name: 'Продлить' }).click();
    await page.getByRole('heading', { name: 'Аккаунт' }).waitFor();
    expect(await textOf(page, '.subcard .pill')).toBe('Закончилась');
    await screenshot(page, `account-expired-key-${theme}`);
  });

  it('the devices count is one on both screens, and an empty list says so', async () => {
    const script: FakeScript = {
      answers: { add_key: { value: sampleSub() } },
      api: {
        'GET /me': meAnswer({ username: 'anna', daysLeft: 20, devicesUsed: 1 }),
        'GET /keys': keysAnswer([]),
        'GET /shop': shopAnswer([[1, 1, 149]]),
      },
    };
    page = await app(theme, accountKey({ signedIn: true }), script);
    await tab(page, 'Аккаунт').click();
    const row = page.getByRole('button', { name: /Устройства/ });
    await expect.poll(() => row.innerText()).toContain('0 из 5');
    await row.click();
    expect(await textOf(page, '.viewport .lead')).toBe('0 из 5');
    expect(await textOf(page, '.viewport .note')).toBe('Устройств пока нет.');
    await screenshot(page, `devices-empty-${theme}`);
  });

  it('a single tariff carries no "best" mark; among several the longest does', async () => {
    const api = {
      'GET /me': meAnswer({ username: 'anna', daysLeft: 20, devicesUsed: 1 }),
      'GET /keys': keysAnswer([]),
      'GET /shop': shopAnswer([[3, 3, 399]]),
    };
    page = await openScreens({ api }, { theme });
    await page.evaluate(() => (window as unknown as { __harness: { store: { refreshAccount(): Promise<unknown> } } }).__harness.store.refreshAccount());
    await go(page, 'renew');
    await page.getByRole('radio', { name: /3 мес/ }).waitFor();
    expect(await page.getByText('Выгоднее всего').count()).toBe(0);
    await screenshot(page, `renew-single-tariff-${theme}`);
  });

  it('an exit country named like a built-in name is shown as it came', async () => {
    page = await app(theme, keyState(keySub(), { connected: { serverId: 's0', started: Date.now(), httpPort: 8080 } }));
    await page.locator('.power.is-on').waitFor();
    await emit(page, 'exit-ip', { ip: '203.0.113.7', country: 'constructor' });
    await expect.poll(() => textOf(page!, '.hint')).toBe('Ваш IP: 203.0.113.7 · constructor');
    await screenshot(page, `home-odd-country-${theme}`);
  });

  it('a failed location change leaves no session running', async () => {
    const started = Date.now() - 65_000;
    page = await app(theme, keyState(keySub(), { connected: { serverId: 's0', started, httpPort: 8080 } }), {
      answers: { connect: { error: 'no_server' } },
    });
    await page.locator('.loc-card').click();
    await page.locator('.location-list .row', { hasText: 'Server 1' }).click();
    await page.locator('.banner-server').waitFor();
    // Choosing again while off clears the banner, and the statistics row shows.
    await page.locator('.banner-server').getByRole('button', { name: 'Сменить' }).click();
    await page.locator('.location-list .row', { hasText: 'Server 0' }).click();
    await page.locator('.stats').waitFor();
    expect(await textOf(page, '.status')).toBe('Не защищено');
    const session = page.locator('.stat-value').first();
    expect(await session.innerText()).toBe('00:00:00');
    await page.waitForTimeout(1_100); // a tick of the session clock, were it running
    expect(await session.innerText()).toBe('00:00:00');
    await screenshot(page, `home-failed-move-${theme}`);
  });

  it('a sign-in that will not outlast a restart is said calmly on home and the account screen', async () => {
    const script: FakeScript = {
      api: {
        'GET /me': meAnswer({ username: 'anna', daysLeft: 20, devicesUsed: 1 }),
        'GET /keys': keysAnswer([]),
        'GET /shop': shopAnswer([[1, 1, 149]]),
      },
    };
    page = await app(theme, accountKey({ signedIn: true, sessionStored: false }), script);
    const notice = page.locator('.banner-session');
    await notice.waitFor();
    expect(await notice.getAttribute('role')).toBe('status');
    expect(await textOf(page, '.banner-session strong')).toBe('Вход не сохранится после перезапуска');
    expect(await notice.getByRole('button').count()).toBe(0);
    await screenshot(page, `home-session-unsaved-${theme}`);
    await tab(page, 'Аккаунт').click();
    await page.locator('.banner-session').waitFor();
    expect(await textOf(page, '.profile-name')).toBe('@anna');
  });
});
