import { type Signal, signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';

type Handle = ReturnType<typeof setTimeout>;

// One poll at a time: each step runs `interval` ms after the start or after the previous step
// went on. Stopping (or beginning another) retires the run, so a step whose answer arrives late
// sees `current()` false and must drop it.
export class Poll {
  private handle: Handle | undefined;
  private run = 0;

  // Retires whatever runs; the check stays true until the next stop or begin.
  begin(): () => boolean {
    this.stop();
    const run = this.run;
    return () => run === this.run;
  }

  // Steps for the run `current` belongs to; nothing when it was retired meanwhile.
  every(current: () => boolean, interval: number, step: (current: () => boolean) => Promise<boolean>): void {
    if (!current()) return;
    this.handle = setTimeout(async () => {
      if ((await step(current)) && current()) this.every(current, interval, step);
    }, interval);
  }

  start(interval: number, step: (current: () => boolean) => Promise<boolean>): void {
    this.every(this.begin(), interval, step);
  }

  stop(): void {
    this.run += 1;
    clearTimeout(this.handle);
    this.handle = undefined;
  }
}

// A value shown for a while after an event, then back to its resting value (the report row).
export class Flash<T> {
  readonly value: Signal<T>;
  private handle: Handle | undefined;

  constructor(
    private readonly resting: T,
    private readonly duration: number,
  ) {
    this.value = signal(resting);
  }

  show(value: T): void {
    clearTimeout(this.handle);
    this.value.value = value;
    this.handle = setTimeout(() => (this.value.value = this.resting), this.duration);
  }

  dispose(): void {
    clearTimeout(this.handle);
  }
}

// Seconds left of a lock or countdown of `total` seconds started at `startedAt` (Unix ms).
export function secondsLeft(total: number, startedAt: number, now: number): number {
  // A clock read just before the start counts as the start itself.
  return Math.max(0, total - Math.floor(Math.max(0, now - startedAt) / 1000));
}

// The current time, re-drawn every `interval` ms while the calling component is on screen.
export function useClock(interval = 1000): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const handle = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(handle);
  }, [interval]);
  return now;
}
