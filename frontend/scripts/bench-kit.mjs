// What the front end's benchmarks share: the state the page starts from, the loop of runs in one
// chromium against the built page, and the summary they print.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

import { launchChromium, serveFolders } from './loopback.mjs';

const WARM_UP = 3;

// The build output folder and the number of runs, from the command line.
export function benchArgs() {
  const fallback = existsSync('../build/default/frontend-dist') ? '../build/default/frontend-dist' : 'dist';
  return { built: resolve(process.argv[2] ?? fallback), runs: Number(process.argv[3] ?? 30) };
}

// The start-up answer of a stored key with the given servers, so the page opens on home.
export function keyState(servers) {
  return {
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
}

// A bridge that answers each command from the table (null otherwise) and lets no event through.
export function answeringBridge(answers) {
  return `window.__KORVENAL__ = {
    invoke: (command) => Promise.resolve(${JSON.stringify(answers)}[command] ?? null),
    listen: () => Promise.resolve(() => {}),
  };`;
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)}  p90 ${at(0.9).toFixed(1)}  best ${sorted[0].toFixed(1)}`;
}

// Runs `once(browser, url)` a few times to warm up, then `runs` times, and gives the samples.
export async function sample(built, runs, once) {
  const server = await serveFolders({ '/': built });
  const browser = await launchChromium();
  try {
    const samples = [];
    for (let i = 0; i < WARM_UP + runs; i++) {
      const result = await once(browser, server.url);
      if (i >= WARM_UP) samples.push(result);
    }
    return { samples, version: browser.version() };
  } finally {
    await browser.close();
    await server.close();
  }
}
