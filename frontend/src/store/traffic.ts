import type { RateStore } from './rate-store';
import type { Traffic } from './types';

type Sample = Traffic & { at: number };

// Byte rates between two counter samples; a counter that went down (a new core) gives 0.
export function ratesBetween(previous: Sample, current: Sample): [down: number, up: number] {
  const seconds = (current.at - previous.at) / 1000;
  return [
    Math.max(0, (current.down - previous.down) / seconds),
    Math.max(0, (current.up - previous.up) / seconds),
  ];
}

// Polls the counters every `every` ms into `rates`. A hidden page asks nothing and forgets its
// sample, a failed read keeps it, and an answer that arrives after the stop is dropped.
export function pollTraffic(read: () => Promise<Traffic>, rates: RateStore, every: number): () => void {
  let previous: Sample | null = null;
  let live = true;
  const tick = () => {
    if (document.visibilityState === 'hidden') {
      previous = null;
      return;
    }
    read().then(
      ({ down, up }) => {
        if (!live) return;
        const current = { down, up, at: Date.now() };
        if (previous && current.at > previous.at) rates.set(...ratesBetween(previous, current));
        previous = current;
      },
      () => {},
    );
  };
  const handle = setInterval(tick, every);
  return () => {
    live = false;
    clearInterval(handle);
  };
}
