// Global set-up of the browser suite: the built page, the pieces gallery and the screens
// harness, served from a loopback server for the whole run.
import preact from '@preact/preset-vite';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

import { serveFolders } from '../../../scripts/loopback.mjs';

const frontend = resolve(import.meta.dirname, '../../..');

async function buildInto(root: string, outDir: string) {
  await build({
    root,
    configFile: false,
    logLevel: 'warn',
    base: './',
    plugins: [preact()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, modulePreload: false, target: 'es2020' },
  });
}

export default async function setup(project: TestProject) {
  const scratch = mkdtempSync(join(tmpdir(), 'korvenal-browser-'));
  // The program's own build output when the build names it, else a fresh build of the page.
  let pageDir = process.env.KORVENAL_DIST ? resolve(process.env.KORVENAL_DIST) : '';
  if (!pageDir) {
    pageDir = join(scratch, 'page');
    await buildInto(frontend, pageDir);
  }
  const galleryDir = join(scratch, 'gallery');
  await buildInto(join(frontend, 'tests/browser/gallery'), galleryDir);
  const screensDir = join(scratch, 'screens');
  await buildInto(join(frontend, 'tests/browser/screens'), screensDir);
  const server = await serveFolders({ '/': pageDir, '/gallery/': galleryDir, '/screens/': screensDir });
  project.provide('baseUrl', server.url);
  return async () => {
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
  };
}

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}
