// The suite's browser: Debian's chromium driven by playwright-core (no browser is downloaded),
// pages that reach only the loopback server, an optional script run before the page's own, and
// screenshots saved for a person to look at.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';

import { launchChromium } from '../../../scripts/loopback.mjs';
import { stubBridge } from './stub-bridge';

const ARTIFACTS = resolve(
  process.env.KORVENAL_ARTIFACTS ?? join(import.meta.dirname, '../../../../build/default/artifacts/browser'),
);

export type OpenOptions = BrowserContextOptions & {
  // Runs before the page's scripts; the shell's bridge goes here. Null opens the page bare.
  initScript?: string | null;
  // Installs the page's fake clock before load: time runs on, and tests may jump it.
  clock?: boolean;
};

let browser: Browser;

// Starts one browser for a test file.
export function useBrowser() {
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
}

export async function open(path: string, options: OpenOptions = {}): Promise<Page> {
  const { initScript = stubBridge(), clock = false, ...contextOptions } = options;
  const context = await browser.newContext({ viewport: { width: 380, height: 640 }, ...contextOptions });
  // Only the loopback server answers: nothing in the suite may reach another host.
  await context.route('**/*', (route) => {
    const { hostname, protocol } = new URL(route.request().url());
    if (protocol === 'data:' || hostname === '127.0.0.1') return route.continue();
    return route.abort();
  });
  if (initScript) await context.addInitScript(initScript);
  if (clock) await context.clock.install();
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(new URL(path, inject('baseUrl')).href);
  await page.locator('.app').first().waitFor();
  if (errors.length) throw new Error(`the page failed: ${errors.join('; ')}`);
  return page;
}

export async function close(page: Page) {
  await page.context().close();
}

// Saves the window as `name`.png; a page taller than its window is saved a window-height at a
// time (name-1.png, name-2.png, ...) so that each picture stays readable.
export async function screenshot(page: Page, name: string, wholePage = false) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const options = { animations: 'disabled' as const };
  if (!wholePage) {
    await page.screenshot({ ...options, path: join(ARTIFACTS, `${name}.png`) });
    return;
  }
  const { width, height } = page.viewportSize()!;
  const total = await page.evaluate(() => document.documentElement.scrollHeight);
  for (let top = 0, n = 1; top < total; top += height, n++) {
    const clip = { x: 0, y: top, width, height: Math.min(height, total - top) };
    await page.screenshot({ ...options, fullPage: true, clip, path: join(ARTIFACTS, `${name}-${n}.png`) });
  }
}

// A custom property of the first element matching the selector, as computed.
export function cssVar(page: Page, selector: string, name: string) {
  return page
    .locator(selector)
    .first()
    .evaluate((el, n) => getComputedStyle(el).getPropertyValue(n).trim(), name);
}

export function style(page: Page, selector: string, property: string) {
  return page
    .locator(selector)
    .first()
    .evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
}

// Saves one element of the page as `name`.png.
export async function screenshotOf(element: import('playwright-core').Locator, name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await element.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `${name}.png`) });
}
