import { afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { close, cssVar, open, screenshot, style, useBrowser } from './support/browser';

useBrowser();

const ROLES: [string, string, string][] = [
  ['--bg', '#090c11', '#f4f6fb'],
  ['--surface', '#10151e', '#fff'],
  ['--surface-2', '#151c28', '#eef1f8'],
  ['--hover', '#1b2433', '#e8edf7'],
  ['--line', '#232c3a', '#e1e6ef'],
  ['--line-strong', '#2f3a4c', '#cfd6e3'],
  ['--ink', '#edf2fc', '#0b111e'],
  ['--muted', '#a5afc2', '#535e73'],
  ['--faint', '#6f7a8f', '#8a93a6'],
  ['--accent', '#b8ccfa', '#b8ccfa'],
  ['--accent-ink', '#b8ccfa', '#3552b4'],
  ['--on-accent', '#0b111e', '#0b111e'],
  ['--warn', '#f2c78a', '#9a5b00'],
  ['--danger', '#f3a1a1', '#b3261e'],
  ['--good', '#9ed9b4', '#1f7a45'],
  ['--shadow', 'inset 0 1px 0 #ffffff08', '0 1px 2px #0b111e0d'],
];

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

async function roles(p: Page) {
  const out: Record<string, string> = {};
  for (const [name] of ROLES) out[name] = await cssVar(p, '.app', name);
  return out;
}

const expected = (column: 1 | 2) => Object.fromEntries(ROLES.map((row) => [row[0], row[column]]));

describe('colour roles', () => {
  it.each([
    ['dark', 1, 'rgb(9, 12, 17)', 'dark'],
    ['light', 2, 'rgb(244, 246, 251)', 'light'],
  ] as const)(
    'the %s theme carries its values on the app and paints its ground',
    async (theme, column, ground, scheme) => {
      page = await open(`gallery/?theme=${theme}`);
      expect(await page.locator('.app').getAttribute('data-app-theme')).toBe(theme);
      expect(await roles(page)).toEqual(expected(column));
      expect(await style(page, 'body', 'background-color')).toBe(ground);
      expect(await style(page, '.app', 'background-color')).toBe(ground);
      expect(await style(page, '.app', 'color-scheme')).toBe(scheme);
      await screenshot(page, `gallery-${theme}`, true);
    },
  );

  it('"system" follows the preference live, without a reload', async () => {
    page = await open('gallery/?theme=system', { colorScheme: 'dark' });
    const app = page.locator('.app');
    expect(await app.getAttribute('data-app-theme')).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(() => app.getAttribute('data-app-theme')).toBe('light');
    expect(await roles(page)).toEqual(expected(2));
    expect(await page.evaluate(() => document.documentElement.dataset.appTheme)).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(() => app.getAttribute('data-app-theme')).toBe('dark');
  });

  it('a chosen theme applies at once and stops following the system', async () => {
    page = await open('gallery/?theme=system', { colorScheme: 'dark' });
    await page.getByRole('button', { name: 'Светлая' }).click();
    const app = page.locator('.app');
    await expect.poll(() => app.getAttribute('data-app-theme')).toBe('light');
    expect(await cssVar(page, '.app', '--bg')).toBe('#f4f6fb');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await app.getAttribute('data-app-theme')).toBe('light');
  });
});

describe('type and selection', () => {
  it('uses the system font stacks, loads no web font, and lets only fields be selected', async () => {
    page = await open('gallery/');
    expect(await style(page, 'body', 'font-family')).toBe(
      '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif',
    );
    expect(await style(page, 'body', 'font-size')).toBe('14px');
    expect(await style(page, 'body', 'line-height')).toBe(`${14 * 1.45}px`);
    expect(await page.evaluate(() => document.fonts.size)).toBe(0);
    expect(await style(page, '.row-title', 'user-select')).toBe('none');
    expect(await style(page, '.gallery-field', 'user-select')).toBe('text');
  });
});

describe('motion', () => {
  it.each([
    ['no-preference', '0.8s', 'infinite'],
    ['reduce', '1e-05s', '1'],
  ] as const)('with reduced motion %s the spinner runs %s, %s', async (reducedMotion, duration, count) => {
    page = await open('gallery/', { reducedMotion });
    expect(await style(page, '.spinner', 'animation-duration')).toBe(duration);
    expect(await style(page, '.spinner', 'animation-iteration-count')).toBe(count);
  });

  it('reduced motion also cuts transitions short', async () => {
    page = await open('gallery/', { reducedMotion: 'reduce' });
    expect(await style(page, '.toggle', 'transition-duration')).toBe('1e-05s');
  });
});

describe('focus ring', () => {
  it('shows a 2 px accent outline 2 px off a control reached from the keyboard, not after a click', async () => {
    page = await open('gallery/');
    const back = page.locator('.screen-head .back');
    await back.click();
    expect(await style(page, '.screen-head .back', 'outline-style')).toBe('none');
    await page.keyboard.press('Tab');
    const focused = page.locator(':focus');
    expect(await focused.evaluate((el) => getComputedStyle(el).outlineStyle)).toBe('solid');
    expect(await focused.evaluate((el) => getComputedStyle(el).outlineWidth)).toBe('2px');
    expect(await focused.evaluate((el) => getComputedStyle(el).outlineOffset)).toBe('2px');
    expect(await focused.evaluate((el) => getComputedStyle(el).outlineColor)).toBe('rgb(184, 204, 250)');
    await screenshot(page, 'focus-ring');
  });
});
