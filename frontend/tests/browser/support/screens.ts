// The screens harness on the fake bridge: a test gives the service's answers, opens the harness
// on a screen, and reads back what the page asked of the back end.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

import type { FakeScript, Reply } from '../../kit/fake-bridge';
import { fakeBridgeInitScript } from '../../kit/init-script';
import { sampleState } from '../../kit/samples';
import { open, type OpenOptions } from './browser';

export type Call = { command: string; args?: Record<string, unknown> };
export type ApiCall = { method: string; path: string; body?: Record<string, unknown> };

export const ok = (data: unknown = {}): Reply => ({ value: { status: 200, data } });
export const refused = (status: number, data: unknown = {}): Reply => ({ value: { status, data } });
export const noAnswer: Reply = { error: 'network: unreachable' };

type ScreensOptions = OpenOptions & { theme?: 'dark' | 'light'; screen?: string };

export async function openScreens(script: FakeScript = {}, options: ScreensOptions = {}): Promise<Page> {
  const { theme = 'dark', screen, ...rest } = options;
  // The stored setting is the theme too, unless the script's own state says otherwise.
  const answers = { get_state: { value: sampleState({}, { settings: { theme } }) }, ...script.answers };
  const initScript = await fakeBridgeInitScript({ ...script, answers });
  const page = await open(`screens/?theme=${theme}`, { initScript, ...rest });
  await page.locator('.viewport').waitFor();
  if (screen) await go(page, screen);
  return page;
}

export async function go(page: Page, screen: string) {
  await page.evaluate((name) => (window as unknown as TestWindow).__harness.store.go(name as never), screen);
  await page.locator(`.viewport[data-current="${screen}"]`).waitFor();
}

export async function onScreen(page: Page, screen: string) {
  await page.locator(`.viewport[data-current="${screen}"]`).waitFor();
}

export function currentScreen(page: Page): Promise<string | null> {
  return page.locator('.viewport').getAttribute('data-current');
}

export function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() =>
    (window as unknown as TestWindow).__KORVENAL_FAKE__.calls.map(({ command, args }) => (args === undefined ? { command } : { command, args })),
  );
}

export async function commands(page: Page, name: string): Promise<Call[]> {
  return (await calls(page)).filter((call) => call.command === name);
}

export async function apiCalls(page: Page, path?: string): Promise<ApiCall[]> {
  return (await commands(page, 'api'))
    .map((call) => call.args as ApiCall)
    .filter((call) => path === undefined || call.path === path);
}

export async function opened(page: Page): Promise<string[]> {
  return (await commands(page, 'plugin:opener|open_url')).map((call) => String(call.args?.url));
}

// Settles the oldest waiting call of a deferred command, once the page has made it: a screen
// makes its calls after it has drawn.
export async function settle(page: Page, command: string, reply: Reply) {
  await expect
    .poll(() => page.evaluate((name) => (window as unknown as TestWindow).__KORVENAL_FAKE__.pending(name).length, command))
    .toBeGreaterThan(0);
  await page.evaluate(
    ([name, answer]) => {
      const call = (window as unknown as TestWindow).__KORVENAL_FAKE__.next(name);
      if ('error' in answer) call.reject(answer.error);
      else call.resolve(answer.value);
    },
    [command, reply] as const,
  );
}

export function emit(page: Page, event: string, payload: unknown) {
  return page.evaluate(([name, value]) => (window as unknown as TestWindow).__KORVENAL_FAKE__.emit(name, value), [event, payload] as const);
}

// What the harness and the fake bridge put on the page's window.
type TestWindow = {
  __KORVENAL_FAKE__: import('../../kit/fake-bridge').FakeBridge;
  __harness: { store: import('../../../src/store').AppStore };
};
