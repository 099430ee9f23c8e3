import type { FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';

type Area = typeof import('./account-area');

let area: Promise<Area> | undefined;

// One fetch of the account area at a time; a failed one is forgotten, so the next use tries again.
export function loadAccountArea(): Promise<Area> {
  area ??= import('./account-area').catch((error: unknown) => {
    area = undefined;
    throw error;
  });
  return area;
}

const kRetryMs = 300;

// A screen of the account area; until its chunk has arrived the screen area stays empty, and a
// failed fetch is retried while the screen is shown.
export function lazyScreen(pick: (area: Area) => FunctionComponent): FunctionComponent {
  let loaded: FunctionComponent | undefined;
  return function LazyScreen() {
    const [, arrived] = useState(0);
    useEffect(() => {
      if (loaded) return;
      let timer: ReturnType<typeof setTimeout> | undefined;
      let shown = true;
      const attempt = () =>
        loadAccountArea().then(
          (module) => {
            loaded = pick(module);
            if (shown) arrived((n) => n + 1);
          },
          () => {
            if (shown) timer = setTimeout(attempt, kRetryMs);
          },
        );
      void attempt();
      return () => {
        shown = false;
        clearTimeout(timer);
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded /> : <section class="screen" />;
  };
}

// Fetches the area once the page is idle, so a later visit finds it ready.
export function preloadAccountArea() {
  const start = () => void loadAccountArea().catch(() => {});
  if ('requestIdleCallback' in window) window.requestIdleCallback(start);
  else setTimeout(start, 200);
}
