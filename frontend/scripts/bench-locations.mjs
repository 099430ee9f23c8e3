// Benchmark, not a test: the time to draw the locations list of 500 servers with their latencies in
// chromium, from the press on the location card to the frame after the list is in the document.
// Prints the median, 90th percentile and best in milliseconds.
// Usage: node scripts/bench-locations.mjs [build output folder] [runs, default 30]
import { answeringBridge, benchArgs, keyState, sample, summary } from './bench-kit.mjs';

const { built, runs } = benchArgs();
const COUNT = 500;
const CODES = ['DE', 'NL', 'FI', 'SE', 'PL', 'GB', 'US', 'JP', 'XX', ''];

const servers = Array.from({ length: COUNT }, (_, i) => ({
  id: `s${i}`,
  name: `Server ${i}`,
  country: CODES[i % CODES.length],
}));
const pings = servers.map((server, i) => [server.id, 10 + ((i * 37) % 300)]);
const state = keyState(servers);
const INIT = answeringBridge({ get_state: state, ping: pings, refresh_sub: state.profile.sub });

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

const { samples, version } = await sample(built, runs, drawOnce);
console.log(`${built}: ${runs} draws in chromium ${version}`);
console.log(`locations list of ${COUNT} servers drawn (ms): ${summary(samples)}`);
