// Every account and settings screen in both themes, saved for a person to look at.
import type { Page } from 'playwright-core';
import { afterEach, describe, it } from 'vitest';

import type { FakeScript } from '../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../kit/samples';
import { HWID, keysAnswer, meAnswer, shopAnswer, signedInAnswers } from './support/account';
import { close, screenshot, useBrowser } from './support/browser';
import { emit, go, ok, openScreens } from './support/screens';

useBrowser();

function signedIn(settings: Record<string, unknown> = {}): FakeScript {
  return {
    answers: {
      ...signedInAnswers,
      get_state: { value: sampleState({ signedIn: true }, { ...keyProfile(), source: 'account', settings }) },
      running_apps: {
        value: [
          { name: 'discord.exe', path: 'C:\\Apps\\Discord\\discord.exe' },
          { name: 'telegram.exe', path: 'C:\\Apps\\Telegram\\telegram.exe' },
        ],
      },
      check_update: { value: { version: '0.8.0' } },
    },
    api: {
      'POST /auth/tg/start': ok({ link: 'https://t.me/korvenal_bot?start=x', token: 't', ttl: 600 }),
      'POST /auth/email/verify': { value: { status: 400, data: { detail: { code: 'bad_code' } } } },
      'POST /pay': ok({ url: 'https://pay.example/1', invoice_id: 1 }),
      'GET /me': meAnswer({ username: 'anna_k', daysLeft: 2, devicesUsed: 3 }),
      'GET /keys': keysAnswer([
        [HWID, 'Рабочий ноутбук', 'Windows 11', 'сейчас'],
        ['p', 'iPhone 15', 'iOS', '2 часа назад'],
        ['m', 'MacBook Air', 'Darwin', 'вчера'],
      ]),
      'GET /shop': shopAnswer([
        [1, 1, 149],
        [3, 3, 399],
        [6, 6, 699],
        [12, 12, 1190],
      ]),
    },
  };
}

type Scene = {
  name: string;
  screen: string;
  script?: FakeScript;
  settings?: Record<string, unknown>;
  whole?: boolean;
  then?: (page: Page) => Promise<void>;
};

const loaded = (page: Page) => page.locator('.profile-name', { hasText: '@' }).waitFor();

const scenes: Scene[] = [
  { name: 'login', screen: 'login' },
  { name: 'tg-wait', screen: 'tgWait' },
  {
    name: 'email',
    screen: 'email',
    then: (page) => page.getByRole('textbox', { name: 'Почта' }).fill('anna@example.com'),
  },
  {
    name: 'email-code',
    screen: 'emailCode',
    then: async (page) => {
      await page.getByRole('textbox', { name: 'Введите код' }).fill('123456');
      await page.getByText('Неверный код').waitFor();
    },
  },
  { name: 'account', screen: 'account', then: loaded },
  {
    name: 'account-key',
    script: { answers: { get_state: { value: sampleState({}, keyProfile()) }, refresh_sub: { value: sampleSub() } } },
    screen: 'account',
    whole: true,
  },
  { name: 'devices', screen: 'devices', then: (page) => page.getByText('iPhone 15').waitFor() },
  {
    name: 'renew',
    screen: 'renew',
    whole: true,
    then: async (page) => {
      await page.getByRole('radio').first().waitFor();
      await page.getByRole('button', { name: /Оплатить/ }).click();
      await page.getByText('Ждём оплату').waitFor();
    },
  },
  { name: 'renew-loading', script: { answers: { get_state: { value: sampleState() } } }, screen: 'renew' },
  { name: 'settings', screen: 'settings', whole: true, settings: { directApps: ['steam.exe'] } },
  {
    name: 'apps',
    screen: 'apps',
    whole: true,
    settings: { directApps: ['qbittorrent.exe', 'steam.exe'] },
    then: (page) => page.getByText('telegram.exe').waitFor(),
  },
  {
    name: 'update-offer',
    screen: 'home',
    then: async (page) => {
      await page.clock.runFor(8_000);
      await page.getByText('Доступна версия 0.8.0').waitFor();
    },
  },
  {
    name: 'update-progress',
    screen: 'home',
    then: async (page) => {
      await page.clock.runFor(8_000);
      await page.getByRole('button', { name: 'Обновить' }).click();
      await emit(page, 'update-progress', { got: 37, total: 100 });
      await page.getByText('37%').waitFor();
    },
  },
];

let page: Page;
afterEach(async () => {
  if (page) await close(page);
});

describe.each(['dark', 'light'] as const)('%s theme', (theme) => {
  it.each(scenes)('$name', async ({ name, script, screen, settings, whole, then }) => {
    const options = { theme, clock: true, viewport: { width: 360, height: 560 } };
    const base = signedIn({ ...settings, theme });
    page = await openScreens({ ...base, ...script, answers: { ...base.answers, ...script?.answers } }, options);
    if (screen === 'emailCode') await page.evaluate(() => localStorage.clear());
    await go(page, screen);
    await then?.(page);
    await screenshot(page, `account-${name}-${theme}`, whole);
  });
});
