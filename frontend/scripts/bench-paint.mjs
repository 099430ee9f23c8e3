// Benchmark, not a test: load to first paint of the built page in chromium, as the shell loads it
// (a bridge present, the state answered at once with a stored key, so the page opens on home).
// Prints the median, 90th percentile and best of the page's arrival, first contentful paint, the
// frame being drawn and home's first paint, in milliseconds from navigation start.
// Usage: node scripts/bench-paint.mjs [build output folder] [runs, default 30]
import { answeringBridge, benchArgs, keyState, sample, summary } from './bench-kit.mjs';

const { built, runs } = benchArgs();
const servers = [
  { id: 's0', name: 'Server 0', country: 'DE' },
  { id: 's1', name: 'Server 1', country: 'NL' },
];

// The observer notes when the frame's title bar is in the document; home's first paint is the
// next frame after the home screen is.
const INIT = `(() => {
  ${answeringBridge({ get_state: keyState(servers) })}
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

const { samples, version } = await sample(built, runs, loadOnce);
console.log(`${built}: ${runs} loads in chromium ${version}`);
console.log(`page received (ms):          ${summary(samples.map((s) => s.html))}`);
console.log(`first contentful paint (ms): ${summary(samples.map((s) => s.paint))}`);
console.log(`frame in the document (ms):  ${summary(samples.map((s) => s.frame))}`);
console.log(`home painted (ms):           ${summary(samples.map((s) => s.home))}`);
