import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useClock } from './clock';

let draws = 0;
function Probe({ running }: { running: boolean }) {
  draws++;
  return <span>{useClock(running)}</span>;
}

const root = document.createElement('div');
const mount = (running: boolean) => act(() => render(<Probe running={running} />, root));
// Draws during the next `ms`; the time passes a second at a time so each tick renders apart.
const drawsAfter = async (ms: number) => {
  const before = draws;
  for (let left = ms; left > 0; left -= 1000)
    await act(() => {
      vi.advanceTimersByTime(Math.min(left, 1000));
    });
  return draws - before;
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
});
afterEach(() => {
  render(null, root);
  vi.useRealTimers();
});

describe('useClock', () => {
  it('re-draws once a second while running, showing the time then', async () => {
    mount(true);
    expect(await drawsAfter(3000)).toBe(3);
    expect(root.textContent).toBe(String(Date.parse('2026-01-01T00:00:03Z')));
    expect(await drawsAfter(999)).toBe(0);
  });

  it('stays still while not running and stops when its condition ends', async () => {
    mount(false);
    expect(await drawsAfter(5000)).toBe(0);
    mount(true);
    await drawsAfter(2000);
    mount(false);
    expect(await drawsAfter(5000)).toBe(0);
  });
});
