// A store wired to the fake bridge under fake timers, for the store's and the screens' tests.
import { vi } from 'vitest';

import { type AppStore, createAppStore, createBackend } from '../../src/store';
import type { StateView } from '../../src/store/types';
import { createFakeBridge, type FakeBridge, type FakeScript } from './fake-bridge';
import { sampleState } from './samples';

export const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);

// Lets every answer and handler that is already due run.
export const flush = () => vi.advanceTimersByTimeAsync(0);

export interface Started {
  bridge: FakeBridge;
  store: AppStore;
}

export async function startStore(state: StateView = sampleState(), script: FakeScript = {}): Promise<Started> {
  const bridge = createFakeBridge({
    ...script,
    // Unless told otherwise, the subscription refreshes to what is stored.
    answers: {
      get_state: { value: state },
      refresh_sub: state.profile.sub ? { value: state.profile.sub } : { error: 'no_key' },
      ...script.answers,
    },
  });
  const store = createAppStore(createBackend(bridge));
  await flush();
  return { bridge, store };
}

// The arguments of every call of a command, in order.
export function argsOf(bridge: FakeBridge, command: string): unknown[] {
  return bridge.calls.filter((c) => c.command === command).map((c) => c.args);
}

export function countOf(bridge: FakeBridge, command: string): number {
  return bridge.calls.filter((c) => c.command === command).length;
}
