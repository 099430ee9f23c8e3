import type { FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export type LazyScreen = FunctionComponent & { load: () => Promise<FunctionComponent> };

// A screen whose module is fetched on first use; until it arrives the screen area stays empty.
export function lazyScreen(importer: () => Promise<FunctionComponent>): LazyScreen {
  let loaded: FunctionComponent | undefined;
  let pending: Promise<FunctionComponent> | undefined;
  const load = () => {
    pending ??= importer().then((screen) => (loaded = screen));
    return pending;
  };
  const Screen = () => {
    const [, arrived] = useState(0);
    useEffect(() => {
      if (!loaded) void load().then(() => arrived((n) => n + 1));
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded /> : <section class="screen" />;
  };
  return Object.assign(Screen, { load });
}

// Fetches the screens once the page is idle, so a later visit finds them ready.
export function preloadScreens(screens: LazyScreen[]) {
  const start = () => screens.forEach((screen) => void screen.load());
  if ('requestIdleCallback' in window) window.requestIdleCallback(start);
  else setTimeout(start, 200);
}
