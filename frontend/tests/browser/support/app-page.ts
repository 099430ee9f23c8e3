// Opens the built page in the shell's place with the fake bridge kit, and reads what the page
// asked of it.
import type { Page } from 'playwright-core';

import type { FakeBridge, FakeScript } from '../../kit/fake-bridge';
import { fakeBridgeInitScript } from '../../kit/init-script';
import { keyProfile, sampleState, sampleSub, server } from '../../kit/samples';
import type { Settings, StateView, SubInfo } from '../../../src/store/types';
import { open, type OpenOptions } from './browser';

export type { FakeScript };
export { settle } from './screens';

type Options = OpenOptions & { state?: StateView; script?: FakeScript };

// The start-up answer when nothing else is asked for: a key with a German and a Dutch server.
export const keySub = (extra: Partial<SubInfo> = {}) => sampleSub(extra);
export const keyState = (sub: SubInfo = keySub(), view: Partial<StateView> = {}) =>
  sampleState(view, keyProfile(sub));
export { sampleState, server };

// The state with the page's theme set and the other settings kept.
export const withTheme = (state: StateView, theme: Settings['theme']): StateView => ({
  ...state,
  profile: { ...state.profile, settings: { ...state.profile.settings, theme } },
});

export async function openApp({ state = keyState(), script = {}, ...options }: Options = {}): Promise<Page> {
  const answers = { get_state: { value: state }, ...script.answers };
  // A background refresh that never answers keeps the stored subscription in view.
  const deferred = ['refresh_sub', ...(script.deferred ?? [])];
  const initScript = await fakeBridgeInitScript({ ...script, answers, deferred });
  const page = await open('', { ...options, initScript });
  await page.locator('.titlebar').waitFor();
  return page;
}

type FakeWindow = Window & { __KORVENAL_FAKE__: FakeBridge };

// The arguments of every call of a command so far, oldest first.
export function argsOf(page: Page, command: string): Promise<unknown[]> {
  return page.evaluate(
    (name) =>
      (window as unknown as FakeWindow).__KORVENAL_FAKE__.calls
        .filter((call) => call.command === name)
        .map((call) => call.args ?? null),
    command,
  );
}

export function emit(page: Page, event: string, payload: unknown) {
  return page.evaluate(
    ([name, value]) => (window as unknown as FakeWindow).__KORVENAL_FAKE__.emit(name as string, value),
    [event, payload] as const,
  );
}

// The text a user reads, with no-break spaces shown as plain ones.
export const textOf = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => (el as HTMLElement).innerText.replace(/\u00a0/g, ' ').trim());
