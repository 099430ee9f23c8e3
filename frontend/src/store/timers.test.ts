import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearPendingEmail, PENDING_EMAIL_KEY, savePendingEmail } from './pending-email';
import { Flash, Poll, secondsLeft } from './timers';

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

describe('poll', () => {
  it('runs each step an interval after the previous one settled, until a step ends it', async () => {
    const poll = new Poll();
    const times: number[] = [];
    let answer!: (goOn: boolean) => void;
    poll.start(5_000, () => {
      times.push(Date.now());
      return new Promise((resolve) => (answer = resolve));
    });
    await vi.advanceTimersByTimeAsync(5_000);
    await vi.advanceTimersByTimeAsync(2_000); // a slow answer delays the next step
    answer(true);
    await vi.advanceTimersByTimeAsync(5_000);
    answer(false);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(times).toEqual([1_005_000, 1_012_000]);
  });

  it('a stopped or replaced poll drops the answer of a step under way', async () => {
    const poll = new Poll();
    const applied: string[] = [];
    let answer!: () => void;
    poll.start(1_000, async (current) => {
      await new Promise<void>((resolve) => (answer = resolve));
      if (current()) applied.push('first');
      return true;
    });
    await vi.advanceTimersByTimeAsync(1_000);
    const second = vi.fn(async () => false);
    poll.start(3_000, second);
    answer();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(applied).toEqual([]);
    expect(second).toHaveBeenCalledTimes(1);
    poll.stop();
  });
});

describe('flash', () => {
  it('shows a value for its duration, a new one restarting the wait', async () => {
    const flash = new Flash<'idle' | 'done' | 'fail'>('idle', 3_000);
    flash.show('done');
    await vi.advanceTimersByTimeAsync(2_000);
    flash.show('fail');
    await vi.advanceTimersByTimeAsync(2_999);
    expect(flash.value.value).toBe('fail');
    await vi.advanceTimersByTimeAsync(1);
    expect(flash.value.value).toBe('idle');
  });
});

describe('countdowns', () => {
  it.each([
    [60, 0, 60],
    [60, 999, 60],
    [60, 1_000, 59],
    [600, 599_999, 1],
    [60, 61_000, 0],
    // a clock last read just before the lock was restarted
    [60, -400, 60],
  ])('%d s after %d ms leaves %d s', (total, after, left) => {
    expect(secondsLeft(total, 5_000, 5_000 + after)).toBe(left);
  });
});

describe('pending e-mail entry', () => {
  it('is stored as the address and the time', () => {
    savePendingEmail('a@b.ru', 123);
    expect(JSON.parse(localStorage.getItem(PENDING_EMAIL_KEY)!)).toEqual({ email: 'a@b.ru', at: 123 });
    clearPendingEmail();
    expect(localStorage.getItem(PENDING_EMAIL_KEY)).toBeNull();
  });
});
