// Benchmark, not a test: the time to draw the locations list of 500 servers with their latencies in
// chromium, from the press on the location card to the frame after the list is in the document.
// Prints the median, 90th percentile and best in milliseconds.
// Usage: node scripts/bench-locations.mjs [build output folder] [runs, default 30]
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

import { launchChromium, serveFolders } from './loopback.mjs';

const built = resolve(
  process.argv[2] ??
    (existsSync('../build/default/frontend-dist') ? '../build/default/frontend-dist' : 'dist'),
);
const runs = Number(process.argv[3] ?? 30);
const WARM_UP = 3;
const COUNT = 500;
const CODES = ['DE', 'NL', 'FI', 'SE', 'PL', 'GB', 'US', 'JP', 'XX', ''];

const servers = Array.from({ length: COUNT }, (_, i) => ({
  id: `s${i}`,
  name: `Server ${i}`,
  country: CODES[i % CODES.length],
}));
const pings = servers.map((server, i) => [server.id, 10 + ((i * 37) % 300)]);
const state = {
  profile: { source: 'key', key: 'https://sub.example/k', sub: { expire: 0, servers }, location: 'auto', hwid: 'bench', settings: {} },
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
const answers = { get_state: state, ping: pings, refresh_sub: state.profile.sub };

const INIT = `(() => {
  const answers = ${JSON.stringify(answers)};
  window.__KORVENAL__ = {
    invoke: (command) => Promise.resolve(answers[command] ?? null),
    listen: () => Promise.resolve(() => {}),
  };
})();`;

async function drawOnce(browser, url) {
  const context = await browser.newContext({ viewport: { width: 380, height: 640 } });
  await context.addInitScript(INIT);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  // The pings have reached the store once the card names the fastest pick with its latency.
  await page.locator('.loc-pick', { hasText: ' ms' }).waitFor();
  const ms = await page.evaluate(
    (count) =>
      new Promise((done) => {
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelectorAll('.location-list .row').length < count) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));
        });
        observer.observe(document, { childList: true, subtree: true });
        document.querySelector('.loc-card').click();
      }),
    COUNT,
  );
  await context.close();
  return ms;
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
    const ms = await drawOnce(browser, server.url);
    if (i >= WARM_UP) samples.push(ms);
  }
  console.log(`${built}: ${runs} draws in chromium ${browser.version()}`);
  console.log(`locations list of ${COUNT} servers drawn (ms): ${summary(samples)}`);
} finally {
  await browser.close();
  await server.close();
}
