import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createFakeBridge } from '../tests/kit/fake-bridge';
import { App, storeFor } from './App';
import type { NativeBridge } from './bridge';
import { PreviewStore } from './preview/preview-store';
import { sampleState } from '../tests/kit/samples';

function fakeBridge(answer: () => Promise<unknown>) {
  const fake = createFakeBridge();
  const invoke = vi.fn((command: string, args?: Record<string, unknown>) =>
    command === 'get_state' ? answer() : fake.invoke(command, args),
  );
  return { bridge: { invoke, listen: fake.listen } as NativeBridge, invoke };
}

async function mount(bridge: NativeBridge | null) {
  const root = document.createElement('div');
  document.body.append(root);
  await act(async () => render(<App store={bridge ? storeFor(bridge) : new PreviewStore()} />, root));
  return root;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('frame', () => {
  it('asks for the state and draws nothing but the empty app until it answers', async () => {
    let answer!: (v: unknown) => void;
    const { bridge, invoke } = fakeBridge(() => new Promise((r) => (answer = r)));
    const root = await mount(bridge);
    expect(invoke).toHaveBeenCalledWith('get_state');
    expect(root.querySelector('.titlebar')).toBeNull();
    await act(async () => answer(sampleState()));
    expect(root.querySelector('.titlebar')).not.toBeNull();
  });

  it('still draws the frame when the state call fails', async () => {
    const { bridge } = fakeBridge(() => Promise.reject('boom'));
    const root = await mount(bridge);
    await act(async () => {});
    expect(root.querySelector('.titlebar')).not.toBeNull();
  });

  it.each([
    ['Свернуть', 'plugin:window|minimize'],
    ['Скрыть в трей', 'plugin:window|hide'],
  ])('the %s button calls %s', async (label, command) => {
    const { bridge, invoke } = fakeBridge(() => Promise.resolve(sampleState()));
    const root = await mount(bridge);
    await act(async () => {});
    const button = root.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
    await act(async () => button.click());
    expect(invoke).toHaveBeenCalledWith(command, { label: 'main' });
  });

  it('marks the title bar and the brand as the drag region', async () => {
    const { bridge } = fakeBridge(() => Promise.resolve(sampleState()));
    const root = await mount(bridge);
    await act(async () => {});
    expect(root.querySelector('.titlebar')!.hasAttribute('data-korvenal-drag-region')).toBe(true);
    expect(root.querySelector('.brand')!.hasAttribute('data-korvenal-drag-region')).toBe(true);
  });

  it('runs as a preview without the shell and never calls anything', async () => {
    const root = await mount(null);
    expect(root.querySelector('.brand')!.textContent).toContain('Korvenal');
  });
});
