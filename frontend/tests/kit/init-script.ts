/// <reference types="node" />
// For browser suites: the kit as one plain script that installs the fake bridge with the given
// script, e.g. `await page.addInitScript({ content: await fakeBridgeInitScript(script) })`.
// The page's tests then drive it through window.__KORVENAL_FAKE__ (page.evaluate).
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { FakeScript } from './fake-bridge';

const entry = join(dirname(fileURLToPath(import.meta.url)), 'fake-bridge.ts');

export async function fakeBridgeInitScript(script: FakeScript = {}): Promise<string> {
  const bundle = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    globalName: '__korvenalFakeKit',
    target: 'es2020',
    write: false,
  });
  const kit = bundle.outputFiles[0].text;
  return `${kit}\n__korvenalFakeKit.installFakeBridge(window, ${JSON.stringify(script)});\n`;
}
