// Pictures of every main screen and state in both themes, for a person to look at.
import type { Page } from 'playwright-core';
import { afterEach, describe, it } from 'vitest';

import { close, open, screenshot, screenshotOf, useBrowser } from './support/browser';
import { emit, type FakeScript, keyState, keySub, openApp, sampleState, server, settle, withTheme } from './support/app-page';

useBrowser();

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

const themes = ['dark', 'light'] as const;
type Theme = (typeof themes)[number];

const servers = [
  server(0, 'DE', { name: 'Германия · Франкфурт' }),
  server(1, 'NL', { name: 'Нидерланды' }),
  server(2, 'FI', { name: 'Финляндия' }),
  server(3, 'US', { name: 'США · Нью-Йорк' }),
  server(4, 'JP', { name: 'Япония' }),
  server(5, 'XX', { name: 'Резервный' }),
];
const pings = [['s0', 38], ['s1', 44], ['s2', 71], ['s3', 131], ['s4', 214]];
const inDays = (n: number) => Math.floor(Date.now() / 1000) + n * 86_400;

function stateIn(theme: Theme, sub = keySub({ servers, expire: inDays(24) }), first = false) {
  return withTheme(first ? sampleState() : keyState(sub), theme);
}

const shell = (theme: Theme, first = false, script: FakeScript = {}, sub?: ReturnType<typeof keySub>) =>
  openApp({
    state: stateIn(theme, sub, first),
    script: { ...script, answers: { ping: { value: pings }, ...script.answers } },
  });

describe.each(themes)('screens in the %s theme', (theme) => {
  it('welcome and addKey', async () => {
    page = await shell(theme, true, { answers: { add_key: { error: 'bad_key' } } });
    await screenshot(page, `welcome-${theme}`);
    await page.getByRole('button', { name: 'Добавить ключ', exact: true }).click();
    await screenshot(page, `addkey-${theme}`);
    await page.getByRole('textbox').fill('https://not-a-key');
    await page.locator('button[type=submit]').click();
    await page.locator('.addkey .error').waitFor();
    await screenshot(page, `addkey-error-${theme}`);
  });

  it('home off, connecting and on', async () => {
    page = await shell(theme, false, { deferred: ['connect'], answers: { traffic: { value: { down: 0, up: 0 } } } });
    await page.locator('.loc-pick', { hasText: ' ms' }).waitFor();
    await screenshot(page, `home-off-${theme}`);
    await page.locator('button.power').click();
    await screenshot(page, `home-connecting-${theme}`);
    await settle(page, 'connect', { value: { serverId: 's0' } });
    await emit(page, 'exit-ip', { ip: '203.0.113.7', country: 'DE' });
    await page.locator('.power.is-on').waitFor();
    await page.waitForTimeout(1200); // one tick of the session clock
    await screenshot(page, `home-on-${theme}`);
  });

  it('home with a failed connect, and the expired subscription', async () => {
    page = await shell(theme, false, { answers: { connect: { error: 'network' } } });
    await page.locator('button.power').click();
    await page.locator('.banner').waitFor();
    await screenshot(page, `home-issue-server-${theme}`);
    await close(page);
    page = await shell(theme, false, {}, keySub({ servers, expire: inDays(-1) }));
    await page.locator('.banner').waitFor();
    await screenshot(page, `home-issue-expired-${theme}`);
  });

  it('locations', async () => {
    page = await shell(theme);
    await page.locator('.loc-pick').waitFor();
    await page.locator('.loc-card').click();
    await page.mouse.move(0, 0);
    await screenshot(page, `locations-${theme}`);
  });

  it('the small window', async () => {
    page = await openApp({ state: stateIn(theme), viewport: { width: 360, height: 560 } });
    await screenshot(page, `home-360x560-${theme}`);
  });
});

describe.each(themes)('the design preview in the %s theme', (theme) => {
  const choose = (group: string, option: string) =>
    page!.getByRole('group', { name: group }).getByRole('button', { name: option, exact: true }).click();

  it('the page, noSub and the banners', async () => {
    page = await open('', { initScript: null, viewport: { width: 1100, height: 760 } });
    await page.locator('.preview-panel').waitFor();
    await choose('Тема', theme === 'dark' ? 'Тёмная' : 'Светлая');
    await choose('Приложение', 'Главный');
    await screenshot(page, `preview-${theme}`, true);
    const frame = page.locator('.preview-frame');
    await choose('Первый запуск', 'Нет подписки');
    await screenshotOf(frame, `nosub-${theme}`);
    for (const [label, kind] of [
      ['Нет интернета', 'offline'],
      ['Лимит устройств', 'devices'],
      ['Ключ перевыпущен', 'revoked'],
    ]) {
      await choose('Ошибка на главном', label);
      await screenshotOf(frame, `home-issue-${kind}-${theme}`);
    }
  });
});
