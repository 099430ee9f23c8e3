import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import { close, screenshot, style, useBrowser } from './support/browser';
import { argsOf, emit, keyState, keySub, openApp, sampleState, server, settle, textOf } from './support/app-page';

useBrowser();

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

const firstRun = () => sampleState();
const screenOf = (p: Page) => p.locator('.viewport > *').first().getAttribute('class');
const focusedLabel = (p: Page) =>
  p.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.getAttribute('aria-label') ?? el?.innerText.trim() ?? '';
  });
const power = (p: Page) => p.locator('button.power');

describe('welcome', () => {
  it('greets with the two ways in and the trial line', async () => {
    page = await openApp({ state: firstRun() });
    expect(await screenOf(page)).toContain('welcome');
    expect(await textOf(page, '.welcome h1')).toBe('Интернет без блокировок.');
    expect(await textOf(page, '.small-note')).toBe('Нет подписки? Войдите — 3 дня бесплатно');
    expect(await page.locator('.illustration ellipse').count()).toBe(6);
    expect(await page.locator('.illustration ellipse.inner').count()).toBe(2);
    expect(await page.locator('.nav').count()).toBe(0);
  });

  it.each([
    ['Добавить ключ', 'addkey'],
    ['Войти в аккаунт Korvenal', 'screen'],
  ])('"%s" opens the next screen', async (label, screen) => {
    page = await openApp({ state: firstRun() });
    await page.getByRole('button', { name: label, exact: true }).click();
    expect(await screenOf(page)).toContain(screen);
    expect(await screenOf(page)).not.toContain('welcome');
  });
});

describe('addKey', () => {
  const openAddKey = async (script = {}) => {
    page = await openApp({ state: firstRun(), script, permissions: ['clipboard-read', 'clipboard-write'] });
    await page.getByRole('button', { name: 'Добавить ключ', exact: true }).click();
    return page.getByRole('textbox', { name: 'Ключ подписки' });
  };
  const submit = () => page!.locator('button[type=submit]');

  it('keeps submit off until there is text, then sends the text as typed', async () => {
    const field = await openAddKey({ answers: { add_key: { value: keySub() } } });
    expect(await field.getAttribute('placeholder')).toBe('https://… или vless://…');
    expect(await field.getAttribute('spellcheck')).toBe('false');
    expect(await submit().isDisabled()).toBe(true);
    await field.fill('   ');
    expect(await submit().isDisabled()).toBe(true);
    await field.fill('  https://sub.example/k  ');
    await submit().click();
    await expect.poll(() => argsOf(page!, 'add_key')).toEqual([{ input: '  https://sub.example/k  ', source: 'key' }]);
    await expect.poll(() => screenOf(page!)).toContain('home');
  });

  it('shows a spinner while adding, the failure after, and clears it on the next edit', async () => {
    const field = await openAddKey({ deferred: ['add_key'] });
    await field.fill('vless://broken');
    await field.press('Enter'); // a text area takes Enter as a line; the button submits
    await submit().click();
    await expect.poll(() => submit().getAttribute('aria-busy')).toBe('true');
    expect(await submit().locator('.spinner').count()).toBe(1);
    expect(await submit().isDisabled()).toBe(true);
    await settle(page!, 'add_key', { error: 'network' });
    const error = page!.locator('.addkey .error');
    await error.waitFor();
    expect(await error.innerText()).not.toBe('');
    expect(await field.getAttribute('class')).toContain('invalid');
    expect(await style(page!, '.key-field', 'border-top-color')).toBe('rgb(243, 161, 161)');
    await field.press('x');
    expect(await error.count()).toBe(0);
    expect(await field.getAttribute('class')).not.toContain('invalid');
  });

  it('pastes the clipboard trimmed, and a refused read changes nothing', async () => {
    const field = await openAddKey();
    await page!.evaluate(() => navigator.clipboard.writeText('  vless://pasted  \n'));
    await page!.getByRole('button', { name: 'Вставить из буфера' }).click();
    await expect.poll(() => field.inputValue()).toBe('vless://pasted');
    await page!.context().clearPermissions();
    await field.fill('typed');
    await page!.getByRole('button', { name: 'Вставить из буфера' }).click();
    expect(await field.inputValue()).toBe('typed');
  });

  it('goes back to welcome on the first run', async () => {
    await openAddKey();
    await page!.getByRole('button', { name: 'Назад' }).click();
    expect(await screenOf(page!)).toContain('welcome');
  });
});

describe('home: connecting from the power button', () => {
  it('walks off, connecting, on and off again with the matching texts, labels and calls', async () => {
    page = await openApp({ script: { deferred: ['connect', 'disconnect'] } });
    const cases = async (status: string, label: string, busy: string, hint: string) => {
      await expect.poll(() => textOf(page!, '.status')).toBe(status);
      expect(await power(page!).getAttribute('aria-label')).toBe(label);
      expect(await power(page!).getAttribute('aria-busy')).toBe(busy);
      expect(await textOf(page!, '.hint')).toBe(hint);
    };
    await cases('Не защищено', 'Подключить', 'false', 'Нажмите, чтобы подключиться');
    expect(await page.locator('.stats').getAttribute('class')).toContain('idle');
    await power(page).click();
    expect(await argsOf(page, 'connect')).toEqual([{ location: 'auto' }]);
    await cases('Подключение…', 'Отключить', 'true', '');
    expect(await page.locator('.status').getAttribute('class')).toContain('is-connecting');
    await settle(page, 'connect', { value: { serverId: 's1' } });
    await cases('Защищено', 'Отключить', 'false', 'Трафик зашифрован · Server 1');
    expect(await page.locator('.stats').getAttribute('class')).not.toContain('idle');
    await emit(page, 'exit-ip', { ip: '203.0.113.7', country: '' });
    await expect.poll(() => textOf(page!, '.hint')).toBe('Ваш IP: 203.0.113.7');
    await emit(page, 'exit-ip', { ip: '203.0.113.7', country: 'DE' });
    await expect.poll(() => textOf(page!, '.hint')).toBe('Ваш IP: 203.0.113.7 · Германия');
    await power(page).click();
    await cases('Отключение…', 'Подключить', 'true', '');
    expect(await argsOf(page, 'disconnect')).toHaveLength(1);
    await settle(page, 'disconnect', { value: null });
    await cases('Не защищено', 'Подключить', 'false', 'Нажмите, чтобы подключиться');
  });

  it('counts the session time up while on and shows the rates, dashes while off', async () => {
    const started = Date.now() - (100 * 3600 + 2 * 60 + 3) * 1000;
    page = await openApp({ state: keyState(keySub(), { connected: { started, serverId: 's0' } }) });
    const cells = () => page!.locator('.stat-value').allInnerTexts();
    await expect.poll(async () => (await cells())[0]).toMatch(/^100:02:0[3-9]$/);
    expect((await cells()).slice(1)).not.toContain('—');
    expect(await page.locator('.stat-label').allInnerTexts()).toEqual(['Сеанс', 'Загрузка', 'Отдача']);
    await close(page);
    page = await openApp();
    expect(await cells()).toEqual(['00:00:00', '—', '—']);
  });

  it('says "the best server" while connected through a balanced entry, until the exit address', async () => {
    const sub = keySub({ servers: [server(0, null, { balanced: true }), server(1, 'NL')] });
    page = await openApp({ state: keyState(sub), script: { answers: { connect: { value: { serverId: 's0' } } } } });
    expect(await textOf(page, '.loc-name')).toBe('Самая быстрая');
    expect(await page.locator('.loc-pick').count()).toBe(0);
    await power(page).click();
    await expect.poll(() => textOf(page!, '.hint')).toBe('Трафик зашифрован · лучший сервер');
  });
});

describe('home: issues', () => {
  it.each([
    ['server', 'server_timeout', 'Сервер не отвечает', 'Сменить', 'locations', false],
    ['core', 'core_missing', 'Ядро VPN не запустилось', null, null, false],
  ])('a failed connect sets the %s banner', async (kind, error, title, action, goes, disabled) => {
    page = await openApp({ script: { answers: { connect: { error } } } });
    await power(page).click();
    const banner = page.locator(`.banner.banner-${kind}[role=alert]`);
    await banner.waitFor();
    expect(await banner.locator('strong').innerText()).toBe(title);
    expect(await page.locator('.home').getAttribute('class')).toContain('has-issue');
    expect((await power(page).boundingBox())?.width).toBeLessThan(150);
    // An issue while off hides the statistics.
    expect(await page.locator('.stats').count()).toBe(0);
    expect(await power(page).isDisabled()).toBe(disabled);
    const chip = banner.locator('.chip');
    expect(await chip.count()).toBe(action ? 1 : 0);
    if (action) {
      expect(await chip.innerText()).toBe(action);
      await chip.click();
      expect(await screenOf(page)).toContain(goes!);
    }
  });

  it('an expired subscription disables the power button and hides the subscription card', async () => {
    const yesterday = Math.floor(Date.now() / 1000) - 86_400;
    page = await openApp({ state: keyState(keySub({ expire: yesterday })) });
    const banner = page.locator('.banner-expired');
    await banner.waitFor();
    expect(await power(page).isDisabled()).toBe(true);
    expect(await page.locator('.subcard').count()).toBe(0);
    await banner.locator('.chip').click();
    expect(await screenOf(page)).not.toContain('home');
    expect(await page.locator('.nav button.on').innerText()).toBe('Аккаунт');
  });
});

describe('home: cards', () => {
  it.each([
    [0, 'без срока', 'Активна', 0],
    [Math.floor(Date.now() / 1000) + 40 * 86_400, 'осталось 40 дней', 'Активна', 0],
    [Math.floor(Date.now() / 1000) + 2 * 86_400 - 60, 'осталось 2 дня', 'Скоро закончится', 1],
  ])('expiry %i reads "%s" with the pill "%s"', async (expire, line, pill, chips) => {
    page = await openApp({ state: keyState(keySub({ expire })) });
    expect(await textOf(page, '.subcard-main')).toContain(line);
    expect(await textOf(page, '.subcard .pill')).toBe(pill);
    expect(await page.locator('.subcard .chip').count()).toBe(chips);
  });

  it('shows the fastest pick under "auto" with its ping, and opens the list', async () => {
    page = await openApp({ script: { answers: { ping: { value: [['s0', 41], ['s1', 90]] } } } });
    expect(await textOf(page, '.loc-label')).toBe('Локация');
    expect(await textOf(page, '.loc-name')).toBe('Самая быстрая');
    await expect.poll(() => textOf(page!, '.loc-pick')).toBe('Server 0 · 41 ms');
    expect(await page.locator('.loc-card .flag').getAttribute('class')).toContain('flag-auto');
    await page.locator('.loc-card').click();
    expect(await screenOf(page)).toContain('locations');
  });
});

describe('locations', () => {
  const servers = [server(0, 'GB'), server(1, 'XX'), server(2, ''), server(3, 'DE'), server(4, null, { balanced: true })];
  const pings = [['s0', 12], ['s1', 60], ['s2', 150]];
  const openList = async (location = 'auto') => {
    const state = sampleState({}, { ...keyState(keySub({ servers })).profile, location });
    page = await openApp({ state, script: { answers: { ping: { value: pings } } } });
    await page.locator('.loc-card').click();
    await page.locator('.locations').waitFor();
    return page.locator('.location-list .row');
  };

  it('lists the entries in order without the balanced one, with flags, pings and classes', async () => {
    const rows = await openList();
    await expect.poll(() => rows.locator('.ping').last().innerText()).toBe('—');
    expect(await rows.locator('.row-title').allInnerTexts()).toEqual(['Server 0', 'Server 1', 'Server 2', 'Server 3']);
    expect(await rows.locator('.ping').allInnerTexts()).toEqual(['12 ms', '60 ms', '150 ms', '—']);
    expect(await rows.locator('.ping').evaluateAll((els) => els.map((el) => el.className))).toEqual([
      'ping good',
      'ping mid',
      'ping slow',
      'ping',
    ]);
    expect(await rows.locator('.flag').evaluateAll((els) => els.map((el) => el.className))).toEqual([
      'flag flag-country',
      'flag flag-unknown',
      'flag flag-unknown',
      'flag flag-country',
    ]);
    const auto = page!.locator('.locations .card').first().locator('.row');
    expect(await auto.getAttribute('aria-current')).toBe('true');
    expect(await auto.locator('.tick').count()).toBe(1);
    expect(await textOf(page!, '.locations .card .row-sub')).toBe('Сервер с наименьшим пингом');
    expect(await page!.locator('.nav button.on').innerText()).toBe('Главная');
  });

  it.each([
    ['Server 3', 's3'],
    ['Самая быстрая', 'auto'],
  ])('pressing "%s" chooses %s and goes home', async (name, id) => {
    const rows = await openList('s1');
    expect(await rows.nth(1).getAttribute('class')).toContain('selected');
    await page!.locator('.locations .row', { hasText: name }).click();
    expect(await argsOf(page!, 'set_location')).toEqual([{ location: id }]);
    expect(await screenOf(page!)).toContain('home');
  });

  it('chosen by the keyboard alone', async () => {
    await openList();
    await page!.locator('.locations .back').focus();
    for (let i = 0; i < 3; i++) await page!.keyboard.press('Tab');
    expect(await focusedLabel(page!)).toContain('Server 1');
    await page!.keyboard.press('Enter');
    expect(await argsOf(page!, 'set_location')).toEqual([{ location: 's1' }]);
  });
});

describe('the bottom bar', () => {
  it.each([
    ['Аккаунт', 'Аккаунт'],
    ['Настройки', 'Настройки'],
    ['Главная', 'Главная'],
  ])('the "%s" tab goes to its screen and lights', async (tab, lit) => {
    page = await openApp();
    await page.locator('.nav').getByRole('button', { name: tab }).click();
    expect(await page.locator('.nav button.on').innerText()).toBe(lit);
    expect(await page.locator('.nav button[aria-current=page]').count()).toBe(1);
  });

  it('is absent on the first-run screens', async () => {
    page = await openApp({ state: firstRun() });
    expect(await page.locator('.nav').count()).toBe(0);
  });
});

describe('keyboard on home', () => {
  it('reaches every control in order and connects with Enter', async () => {
    page = await openApp();
    const order: string[] = [];
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press('Tab');
      order.push((await focusedLabel(page)).split('\n')[0]);
    }
    expect(order).toEqual(['Свернуть', 'Скрыть в трей', 'Подключить', 'Локация', 'Главная', 'Аккаунт', 'Настройки']);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+Tab');
    expect(await focusedLabel(page)).toBe('Подключить');
    expect(await style(page, 'button.power:focus-visible', 'outline-style')).toBe('solid');
    await page.keyboard.press('Enter');
    await expect.poll(() => argsOf(page!, 'connect')).toEqual([{ location: 'auto' }]);
  });
});

describe('themes and motion', () => {
  it.each([
    ['dark', 'dark', 'rgb(9, 12, 17)'],
    ['light', 'light', 'rgb(244, 246, 251)'],
  ])('the stored theme "%s" draws the window %s', async (theme, resolved, ground) => {
    page = await openApp({ state: sampleState({}, { ...keyState().profile, settings: { theme } }) });
    await expect.poll(() => page!.locator('.app').getAttribute('data-app-theme')).toBe(resolved);
    expect(await style(page, '.app', 'background-color')).toBe(ground);
  });

  it('"system" follows the preference live', async () => {
    page = await openApp({
      state: sampleState({}, { ...keyState().profile, settings: { theme: 'system' } }),
      colorScheme: 'light',
    });
    await expect.poll(() => page!.locator('.app').getAttribute('data-app-theme')).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(() => page!.locator('.app').getAttribute('data-app-theme')).toBe('dark');
  });

  it('with reduced motion the rings pulse once, at once', async () => {
    page = await openApp({ reducedMotion: 'reduce', script: { deferred: ['connect'] } });
    await power(page).click();
    await page.locator('.power.is-connecting').waitFor();
    expect(await style(page, '.power circle', 'animation-duration')).toBe('1e-05s');
    expect(await style(page, '.power circle', 'animation-iteration-count')).toBe('1');
  });
});

describe('the smallest window', () => {
  const fits = (p: Page) =>
    p.evaluate(() => {
      const root = document.scrollingElement!;
      const screen = document.querySelector('.viewport > *')!;
      return {
        pageScroll: root.scrollHeight - root.clientHeight,
        screenScroll: screen.scrollHeight - screen.clientHeight,
      };
    });

  it.each([
    ['home', keyState()],
    ['welcome', firstRun()],
  ])('%s is whole at 360×560 with no page scroll', async (_, state) => {
    page = await openApp({ state, viewport: { width: 360, height: 560 } });
    expect(await fits(page)).toEqual({ pageScroll: 0, screenScroll: 0 });
  });
});
