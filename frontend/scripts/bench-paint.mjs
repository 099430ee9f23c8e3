// Benchmark, not a test: load to first paint of the built page in chromium, as the shell loads it
// (a bridge present, the state answered at once with a stored key, so the page opens on home).
// Prints the median, 90th percentile and best of the page's arrival, first contentful paint, the
// frame being drawn and home's first paint, in milliseconds from navigation start.
// Usage: node scripts/bench-paint.mjs [build output folder] [runs, default 30]
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

import { launchChromium, serveFolders } from './loopback.mjs';

const built = resolve(
  process.argv[2] ??
    (existsSync('../build/default/frontend-dist') ? '../build/default/frontend-dist' : 'dist'),
);
const runs = Number(process.argv[3] ?? 30);
const WARM_UP = 3;

const SUB = {
  expire: 0,
  servers: [
    { id: 's0', name: 'Server 0', country: 'DE' },
    { id: 's1', name: 'Server 1', country: 'NL' },
  ],
};
const STATE = {
  profile: { source: 'key', key: 'https://sub.example/k', sub: SUB, location: 'auto', hwid: 'bench', settings: {} },
  signedIn: false,
  connected: null,
  version: '0.0.0',
  coreFound: true,
  tunSupported: true,
  elevated: false,
  pendingConnect: false,
  pendingLink: null,
  platform: 'windows',
};

// The bridge answers at once (the state with a stored key, everything else null); the observer
// notes when the frame's title bar is in the document, and home's first paint is the next frame
// after the home screen is.
const INIT = `(() => {
  const state = ${JSON.stringify(STATE)};
  window.__KORVENAL__ = {
    invoke: (command) => Promise.resolve(command === 'get_state' ? state : null),
    listen: () => Promise.resolve(() => {}),
  };
  new MutationObserver((_, observer) => {
    if (window.__frameAt === undefined && document.querySelector('.titlebar')) window.__frameAt = performance.now();
    if (!document.querySelector('.screen.home')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__homeAt = performance.now())));
  }).observe(document, { childList: true, subtree: true });
})();`;

async function loadOnce(browser, url) {
  const context = await browser.newContext({ viewport: { width: 380, height: 640 } });
  await context.addInitScript(INIT);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(
    () => window.__homeAt !== undefined && performance.getEntriesByName('first-contentful-paint').length > 0,
  );
  const result = await page.evaluate(() => {
    const [navigation] = performance.getEntriesByType('navigation');
    return {
      html: navigation.responseEnd,
      paint: performance.getEntriesByName('first-contentful-paint')[0].startTime,
      frame: window.__frameAt,
      home: window.__homeAt,
    };
  });
  await context.close();
  return result;
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)}  p90 ${at(0.9).toFixed(1)}  best ${sorted[0].toFixed(1)}`;
}

const server = await serveFolders({ '/': built });
const browser = await launchChromium();
try {
  const samples = [];
  for (let i = 0; i < WARM_UP + runs; i++) {
    const sample = await loadOnce(browser, server.url);
    if (i >= WARM_UP) samples.push(sample);
  }
  console.log(`${built}: ${runs} loads in chromium ${browser.version()}`);
  console.log(`page received (ms):          ${summary(samples.map((s) => s.html))}`);
  console.log(`first contentful paint (ms): ${summary(samples.map((s) => s.paint))}`);
  console.log(`frame in the document (ms):  ${summary(samples.map((s) => s.frame))}`);
  console.log(`home painted (ms):           ${summary(samples.map((s) => s.home))}`);
} finally {
  await browser.close();
  await server.close();
}
