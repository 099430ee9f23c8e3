import type { Page } from 'playwright-core';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';

import { close, open, useBrowser } from './support/browser';

useBrowser();

let page: Page;
beforeEach(async () => {
  if (page) await close(page);
  page = await open('', { initScript: null, viewport: { width: 1100, height: 800 } });
  await page.locator('.preview-panel').waitFor();
});
afterAll(async () => {
  await close(page);
});

const choose = (group: string, option: string) =>
  page.getByRole('group', { name: group }).getByRole('button', { name: option, exact: true }).click();
const lit = (group: string) => page.getByRole('group', { name: group }).locator('button.on').allInnerTexts();
const screenClass = () => page.locator('.preview-frame .viewport > *').first().getAttribute('class');

describe('the design preview', () => {
  it('names itself and says what the samples do', async () => {
    expect(await page.locator('.preview h1').first().innerText()).toBe('Korvenal для Windows — дизайн');
    expect(await page.locator('.preview-head p').innerText()).toMatch(
      /^Настоящий интерфейс приложения: кнопки работают, экраны переключаются\. Справа — нужное состояние\..*5 секунд.*«000000»/,
    );
    const frame = await page.locator('.preview-frame .app').boundingBox();
    expect([frame?.width, frame?.height]).toEqual([380, 640]);
  });

  it.each([
    ['Первый запуск', 'Нет подписки', 'nosub'],
    ['Первый запуск', 'Приветствие', 'welcome'],
    ['Приложение', 'Локации', 'locations'],
    ['Приложение', 'Главный', 'home'],
  ])('"%s" → "%s" shows that screen', async (group, option, screen) => {
    await choose(group, option);
    expect(await screenClass()).toContain(screen);
    expect(await lit(group)).toEqual([option]);
  });

  it.each([
    ['Приложения без VPN', null],
    ['Устройства', 'Аккаунт'],
    ['Продление', 'Аккаунт'],
    ['Локации', 'Главная'],
  ])('on "%s" the bottom bar lights %s', async (option, tab) => {
    await choose('Приложение', option);
    expect(await page.locator('.preview-frame .nav').count()).toBe(1);
    expect(await page.locator('.preview-frame .nav button.on').allInnerTexts()).toEqual(tab ? [tab] : []);
  });

  it.each([
    ['Как подключён', 'Через аккаунт'],
    ['Подписка', 'Пробная'],
  ])('"%s" jumps home from a first-run screen', async (group, option) => {
    await choose('Первый запуск', 'Приветствие');
    await choose(group, option);
    expect(await screenClass()).toContain('home');
    expect(await lit(group)).toEqual([option]);
  });

  it.each([
    ['Нет интернета', 'offline'],
    ['Подписка закончилась', 'expired'],
    ['Лимит устройств', 'devices'],
    ['Ключ перевыпущен', 'revoked'],
    ['Сервер не отвечает', 'server'],
  ])('"%s" puts the %s banner on home', async (option, kind) => {
    await choose('Приложение', 'Локации');
    await choose('Ошибка на главном', option);
    expect(await screenClass()).toContain('home');
    expect(await page.locator(`.banner-${kind}`).count()).toBe(1);
    await choose('Ошибка на главном', 'Нет');
    expect(await page.locator('.banner').count()).toBe(0);
  });

  it('connects and disconnects from the panel, lit while connecting', async () => {
    await choose('Подключение', 'Включено');
    expect(await lit('Подключение')).toEqual(['Включено']);
    await page.locator('.preview-frame .power.is-on').waitFor();
    await choose('Подключение', 'Выключено');
    await page.locator('.preview-frame .power.is-off').waitFor();
  });

  it('sets the theme of the frame', async () => {
    const theme = () => page.locator('.preview-frame .app').getAttribute('data-app-theme');
    await choose('Тема', 'Светлая');
    await expect.poll(theme).toBe('light');
    await choose('Тема', 'Тёмная');
    await expect.poll(theme).toBe('dark');
  });

  it('draws the tray menu from the store and chooses a location from it', async () => {
    const tray = page.getByRole('group', { name: 'Меню в трее' });
    expect(await tray.locator('.tray-sub').innerText()).toBe('Самая быстрая');
    expect(await tray.locator('.tray-entry').allInnerTexts()).toEqual([
      'Подключить',
      'Самая быстрая',
      'Россия',
      'Германия',
      'Нидерланды',
      'Эстония',
      'Локации',
      'Открыть Korvenal',
      'Выйти',
    ]);
    await choose('Приложение', 'Главный');
    await tray.getByRole('button', { name: 'Германия' }).click();
    expect(await tray.locator('.tray-sub').innerText()).toBe('Германия');
    expect(await page.locator('.preview-frame .loc-name').innerText()).toBe('Германия');
  });
});
