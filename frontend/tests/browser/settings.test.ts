import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import type { FakeScript } from '../kit/fake-bridge';
import { keyProfile, sampleState, sampleSub } from '../kit/samples';
import { close, useBrowser } from './support/browser';
import { calls, commands, emit, onScreen, openScreens, settle } from './support/screens';

useBrowser();

let page: Page;
afterEach(async () => {
  if (page) await close(page);
});

type Stored = Record<string, unknown>;

// A stored key, the given settings and, when `connected`, a live connection.
function withKey(settings: Stored = {}, connected = false, extra: FakeScript = {}): FakeScript {
  const view = sampleState(
    connected ? { connected: { started: Date.now() - 60_000, serverId: 's0' } } : {},
    { ...keyProfile(), settings },
  );
  return {
    ...extra,
    answers: {
      get_state: { value: view },
      refresh_sub: { value: sampleSub() },
      connect: { value: { serverId: 's0' } },
      ...extra.answers,
    },
  };
}

const toggle = (name: string) => page.getByRole('switch', { name, exact: true });
const sent = async () => (await commands(page, 'set_settings')).map((call) => call.args?.settings as Stored);
const connectionCalls = async () =>
  (await calls(page)).map((call) => call.command).filter((name) => ['set_settings', 'disconnect', 'connect'].includes(name));

describe('settings switches', () => {
  it.each([
    ['the tunnel off while connected', { mode: 'tun', killSwitch: true }, true, 'Полный туннель', true],
    ['the tunnel on while connected', {}, true, 'Полный туннель', true],
    ['the kill switch in tun while connected', { mode: 'tun' }, true, 'Kill switch', true],
    ['Russian sites while connected', {}, true, 'Российские сайты напрямую', false],
    ['autostart while connected', {}, true, 'Запускать вместе с Windows', false],
    ['connect on launch while connected', {}, true, 'Подключаться при запуске', false],
    ['the tunnel while off', {}, false, 'Полный туннель', false],
  ])('%s sends the whole record; reconnects: %s', async (_name, stored, connected, name, reconnects) => {
    page = await openScreens(withKey(stored, connected), { screen: 'settings' });
    await toggle(name).click();
    await expect.poll(async () => (await sent()).length).toBe(1);
    const expected = reconnects ? ['set_settings', 'disconnect', 'connect'] : ['set_settings'];
    await expect.poll(connectionCalls).toEqual(expected);
    const record = (await sent())[0];
    expect(Object.keys(record).sort()).toEqual(
      ['autostart', 'bypassRu', 'connectOnLaunch', 'directApps', 'killSwitch', 'mode', 'theme'],
    );
    if (record.mode === 'proxy') expect(record.killSwitch).toBe(false);
  });

  it('keeps the kill switch off and disabled outside the full tunnel', async () => {
    page = await openScreens(withKey({ mode: 'tun', killSwitch: true }), { screen: 'settings' });
    expect(await toggle('Kill switch').getAttribute('aria-checked')).toBe('true');
    expect(await page.getByText('Программы не смогут выйти').count()).toBe(1);
    await toggle('Полный туннель').click();
    expect(await toggle('Kill switch').getAttribute('aria-checked')).toBe('false');
    expect(await toggle('Kill switch').isDisabled()).toBe(true);
    expect(await page.getByText('Доступно в режиме «Полный туннель»').count()).toBe(1);
    expect((await sent())[0]).toMatchObject({ mode: 'proxy', killSwitch: false });
  });

  it('keeps a change the back end failed to store and does not reconnect', async () => {
    page = await openScreens(withKey({}, true, { answers: { set_settings: { error: 'io: disk full' } } }), {
      screen: 'settings',
    });
    await toggle('Полный туннель').click();
    await expect.poll(async () => (await sent()).length).toBe(1);
    expect(await toggle('Полный туннель').getAttribute('aria-checked')).toBe('true');
    expect(await connectionCalls()).toEqual(['set_settings']);
  });

  it('applies the chosen theme at once and stores it', async () => {
    page = await openScreens(withKey(), { screen: 'settings' });
    const theme = () => page.locator('.app').getAttribute('data-app-theme');
    expect(await theme()).toBe('dark');
    await page.getByRole('button', { name: 'Светлая' }).click();
    await expect.poll(theme).toBe('light');
    expect(await page.getByRole('button', { name: 'Светлая' }).getAttribute('aria-pressed')).toBe('true');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.getByRole('button', { name: 'Как в системе' }).click();
    await expect.poll(theme).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(theme).toBe('light');
    expect((await sent()).map((record) => record.theme)).toEqual(['light', 'system']);
  });

  it('shows the version and lists the direct applications', async () => {
    page = await openScreens(withKey({ directApps: ['qbittorrent.exe', 'steam.exe'] }), { screen: 'settings' });
    expect(await page.getByText('Версия 0.7.6 beta').count()).toBe(1);
    const apps = page.getByRole('button', { name: /Приложения без VPN/ });
    expect(await apps.innerText()).toContain('qbittorrent.exe, steam.exe');
    await apps.click();
    await onScreen(page, 'apps');
  });
});

describe('report row', () => {
  const row = () => page.getByRole('button', { name: /отчёт|скопировать/i });
  const copied = () => page.evaluate(() => (window as unknown as { __copied?: string }).__copied ?? null);
  // Records what reaches the clipboard through either road.
  const recorder = (clipboard: 'works' | 'refused', command: 'works' | 'fails') => `
    window.__copied = null;
    navigator.clipboard.writeText = (text) => ${
      clipboard === 'works' ? 'Promise.resolve(void (window.__copied = text))' : 'Promise.reject(new Error("denied"))'
    };
    const run = document.execCommand.bind(document);
    document.execCommand = (name) => {
      if (${command === 'fails'}) return false;
      const field = document.activeElement;
      window.__copied = field && 'value' in field ? field.value : null;
      return name === 'copy';
    };`;

  async function openReport(report: FakeScript['answers'], clipboard: 'works' | 'refused', command: 'works' | 'fails') {
    page = await openScreens(withKey({}, false, { answers: report }), { screen: 'settings', clock: true });
    await page.evaluate(recorder(clipboard, command));
  }

  it.each([
    ['the clipboard', { report: { value: 'Korvenal 0.7.6 report' } }, 'works', 'works', 'Korvenal 0.7.6 report', 'Отчёт скопирован'],
    ['the copy command', { report: { value: 'Korvenal 0.7.6 report' } }, 'refused', 'works', 'Korvenal 0.7.6 report', 'Отчёт скопирован'],
    ['a failed report', { report: { error: 'io: no log' } }, 'works', 'works', 'report failed: io: no log', 'Отчёт скопирован'],
    ['nothing', { report: { value: 'r' } }, 'refused', 'fails', null, 'Не удалось скопировать'],
  ] as const)('copies through %s and says so for 3 s', async (_n, answers, clipboard, command, text, title) => {
    await openReport(answers, clipboard, command);
    await row().click();
    await expect.poll(() => row().innerText()).toContain(title);
    expect(await copied()).toBe(text);
    expect(await page.locator('textarea').count()).toBe(0);
    await page.clock.runFor(3_000);
    await expect.poll(() => row().innerText()).toContain('Скопировать отчёт для поддержки');
  });
});

describe('applications without the VPN', () => {
  const running = [
    { name: 'steam.exe', path: 'C:\\Games\\Steam\\steam.exe' },
    { name: 'telegram.exe', path: 'C:\\Apps\\Telegram\\telegram.exe' },
  ];
  const field = () => page.getByRole('textbox', { name: 'Имя программы' });
  const add = () => page.getByRole('button', { name: 'Добавить', exact: true });
  const listed = async () => (await sent()).at(-1)?.directApps;

  async function openApps(stored: Stored = {}, connected = false, answers: FakeScript['answers'] = {}) {
    const script = withKey(stored, connected, { answers: { running_apps: { value: running }, ...answers } });
    page = await openScreens(script, { screen: 'apps' });
  }

  it('adds from the suggestions, the running list and the field, once each, sorted', async () => {
    await openApps();
    expect(await page.getByText('Пока пусто: всё идёт через VPN.').count()).toBe(1);
    await page.getByRole('button', { name: 'steam.exe', exact: true }).first().click();
    expect(await listed()).toEqual(['steam.exe']);
    // Listed now, steam.exe is no longer offered as a suggestion or as a running program.
    expect(await page.getByRole('button', { name: /steam\.exe/ }).count()).toBe(0);
    expect(await page.locator('.card .row-title').first().innerText()).toBe('steam.exe');
    await page.getByRole('button', { name: 'telegram.exe' }).click();
    await field().fill('"C:\\Program Files\\Game\\GAME.EXE"');
    await add().click();
    expect(await field().inputValue()).toBe('');
    await field().fill('steam');
    await add().click();
    expect(await field().inputValue()).toBe('');
    expect(await listed()).toEqual(['game.exe', 'steam.exe', 'telegram.exe']);
    expect((await sent()).length).toBe(3);
    expect(await page.locator('.group-title').first().innerText()).toBe('Напрямую · 3');
    expect(await page.getByText('Запустите нужную программу, и она появится здесь.').count()).toBe(1);
  });

  it('no longer offers a running program without ".exe" once it is listed', async () => {
    const firefox = { name: 'firefox', path: '/usr/lib/firefox/firefox' };
    await openApps({}, false, { running_apps: { value: [firefox] } });
    await page.getByRole('button', { name: 'firefox', exact: true }).click();
    expect(await listed()).toEqual(['firefox.exe']);
    expect(await page.getByText('Запустите нужную программу, и она появится здесь.').count()).toBe(1);
  });

  it.each(['', '   ', 'game*.exe', 'c:', 'a|b'])('refuses "%s"', async (typed) => {
    await openApps();
    await field().fill(typed);
    expect(await add().isDisabled()).toBe(true);
  });

  it('removes a name, and removing the last one while connected reconnects', async () => {
    await openApps({ directApps: ['steam.exe'] }, true);
    await page.getByRole('button', { name: 'Отключить' }).click();
    await expect.poll(connectionCalls).toEqual(['set_settings', 'disconnect', 'connect']);
    expect(await listed()).toEqual([]);
  });

  it('offers every suggestion until listed, and speaks of the tunnel only outside it', async () => {
    await openApps({ directApps: ['qbittorrent.exe', 'utorrent.exe', 'bittorrent.exe', 'steam.exe'], mode: 'tun' });
    expect(await page.locator('.suggestions').count()).toBe(0);
    expect(await page.locator('.lead').innerText()).not.toContain('Полный туннель');
    await close(page);
    await openApps();
    expect(await page.locator('.suggestions .chip').count()).toBe(4);
    expect(await page.locator('.lead').innerText()).toContain(' Надёжнее всего работает в режиме «Полный туннель».');
  });

  it('reads the running programs once; a failure lists none', async () => {
    await openApps({}, false, { running_apps: { error: 'io: /proc unreadable' } });
    await page.getByText('Запустите нужную программу, и она появится здесь.').waitFor();
    expect(await commands(page, 'running_apps')).toHaveLength(1);
  });

  it('shows "Загружаем…" while the list is read, with each path as a tooltip', async () => {
    page = await openScreens({ ...withKey({}, false, { answers: {} }), deferred: ['running_apps'] }, { screen: 'apps' });
    expect(await page.getByText('Загружаем…').count()).toBe(1);
    await settle(page, 'running_apps', { value: running });
    expect(await page.getByRole('button', { name: 'telegram.exe' }).getAttribute('title')).toBe(
      'C:\\Apps\\Telegram\\telegram.exe',
    );
  });
});

describe('update bar', () => {
  it('offers the update, shows its progress and a failed install', async () => {
    page = await openScreens(
      withKey({}, false, { answers: { check_update: { value: { version: '0.8.0' } } }, deferred: ['install_update'] }),
      { clock: true },
    );
    await page.clock.runFor(8_000);
    const bar = page.getByRole('status');
    await expect.poll(() => bar.innerText()).toContain('Доступна версия 0.8.0');
    expect(await bar.innerText()).toContain('Займёт около минуты');
    await bar.getByRole('button', { name: 'Обновить' }).click();
    await expect.poll(() => bar.innerText()).toContain('Обновляем до 0.8.0… 0%');
    expect(await bar.innerText()).toContain('После установки Korvenal откроется сам');
    expect(await bar.getByRole('button').count()).toBe(0);
    await emit(page, 'update-progress', { got: 42, total: 100 });
    await expect.poll(() => bar.innerText()).toContain('Обновляем до 0.8.0… 42%');
    await settle(page, 'install_update', { error: 'update: signature mismatch' });
    await expect.poll(() => bar.innerText()).toContain('Доступна версия 0.8.0');
    expect(await bar.innerText()).toContain('Не получилось, попробуйте ещё раз');
    expect(await bar.getByRole('button', { name: 'Обновить' }).count()).toBe(1);
  });
});
