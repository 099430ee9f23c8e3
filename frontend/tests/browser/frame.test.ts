import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import { close, cssVar, open, screenshot, style, useBrowser } from './support/browser';
import { bridgeCalls, stubBridge } from './support/stub-bridge';

useBrowser();

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

// How far the document can scroll either way; zero when the page fits its window.
const overflow = (p: Page) =>
  p.evaluate(() => {
    const root = document.scrollingElement!;
    return [root.scrollWidth - root.clientWidth, root.scrollHeight - root.clientHeight];
  });

describe('the frame in the shell', () => {
  it.each([
    [380, 640, 'frame-380x640'],
    [360, 560, 'frame-360x560'],
  ])('fills a %i×%i window exactly, with no page scroll', async (width, height, shot) => {
    page = await open('', { viewport: { width, height } });
    await page.locator('.titlebar').waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('native'))).toBe(true);
    expect(await overflow(page)).toEqual([0, 0]);
    const app = await page.locator('.app').boundingBox();
    expect([app?.width, app?.height]).toEqual([width, height]);
    expect((await page.locator('.titlebar').boundingBox())?.height).toBe(40);
    await screenshot(page, shot);
  });

  it('paints the dark ground the shell starts with, also before the state arrives', async () => {
    page = await open('', { initScript: stubBridge({}, ['get_state']) });
    expect(await page.locator('.titlebar').count()).toBe(0);
    expect(await page.locator('.app').getAttribute('data-app-theme')).toBe('dark');
    expect(await style(page, '.app', 'background-color')).toBe('rgb(9, 12, 17)');
    expect(await style(page, 'body', 'background-color')).toBe('rgb(9, 12, 17)');
  });

  it.each([
    ['Свернуть', 'plugin:window|minimize'],
    ['Скрыть в трей', 'plugin:window|hide'],
  ])('the "%s" button calls %s for the main window', async (label, command) => {
    page = await open('');
    await page.getByRole('button', { name: label }).click();
    await expect.poll(() => bridgeCalls(page!)).toContainEqual({ command, args: { label: 'main' } });
  });

  it('lets the keyboard reach the window buttons in order', async () => {
    page = await open('');
    await page.locator('.titlebar').waitFor();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Свернуть');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Скрыть в трей',
    );
    await page.keyboard.press('Enter');
    await expect
      .poll(() => bridgeCalls(page!))
      .toContainEqual({ command: 'plugin:window|hide', args: { label: 'main' } });
  });
});

describe('the page outside the shell', () => {
  it('draws the frame without a bridge and is not marked native', async () => {
    page = await open('', { initScript: null });
    await page.locator('.titlebar').waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('native'))).toBe(false);
  });
});

// The shell's build writes the web view's start colour from the stylesheet; it must be the dark --bg.
describe.skipIf(!process.env.KORVENAL_GENERATED)("the shell's start colour", () => {
  it("is the dark theme's page ground", async () => {
    const header = readFileSync(join(process.env.KORVENAL_GENERATED!, 'shell/page_ground.h'), 'utf8');
    const shell = /kPageGround = 0x([0-9a-f]{6});/.exec(header)?.[1];
    page = await open('gallery/?theme=dark', { initScript: null });
    expect(`#${shell}`).toBe(await cssVar(page, '.app', '--bg'));
  });
});
