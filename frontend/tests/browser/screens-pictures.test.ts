// Every account and settings screen in both themes, saved for a person to look at.
import type { Page } from 'playwright-core';
import { afterEach, describe, it } from 'vitest';

import type { FakeScript } from '../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../kit/samples';
import { close, screenshot, useBrowser } from './support/browser';
import { emit, go, ok, openScreens } from './support/screens';

useBrowser();

const HWID = sampleState().profile.hwid;
const DAY = 86_400_000;

function signedIn(settings: Record<string, unknown> = {}): FakeScript {
  return {
    answers: {
      get_state: { value: sampleState({ signedIn: true }, { ...keyProfile(), source: 'account', settings }) },
      refresh_sub: { value: sampleSub() },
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
      'GET /me': ok({
        user: { telegram: 1, username: 'anna_k' },
        subscription: {
          status: 'active',
          expiry_iso: new Date(Date.now() + 2 * DAY).toISOString(),
          devices_used: 3,
          devices_total: 5,
        },
      }),
      'GET /keys': ok({
        mode: 'single',
        sub_url: 'https://sub.example/a',
        devices: [
          { hwid: HWID, model: 'Рабочий ноутбук', platform: 'Windows 11', seen: 'сейчас' },
          { hwid: 'p', model: 'iPhone 15', platform: 'iOS', seen: '2 часа назад' },
          { hwid: 'm', model: 'MacBook Air', platform: 'Darwin', seen: 'вчера' },
        ],
      }),
      'GET /shop': ok({
        tariffs: [
          { id: 1, months: 1, price: 149 },
          { id: 3, months: 3, price: 399 },
          { id: 6, months: 6, price: 699 },
          { id: 12, months: 12, price: 1190 },
        ],
      }),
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
