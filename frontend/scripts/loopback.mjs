// What the browser suite and the paint benchmark share: Debian's chromium (never a downloaded
// browser) and a static file server on the loopback address.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export function launchChromium() {
  // Root (as on the build machines) cannot use chromium's sandbox.
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
}

function fileFor(folders, path) {
  const prefix = Object.keys(folders)
    .filter((p) => path.startsWith(p))
    .sort((a, b) => b.length - a.length)[0];
  if (prefix === undefined) return null;
  const dir = folders[prefix];
  let file = normalize(join(dir, path.slice(prefix.length) || 'index.html'));
  if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
  return file.startsWith(dir + sep) && existsSync(file) ? file : null;
}

/**
 * Serves folders under URL prefixes (the longest prefix wins) on 127.0.0.1 at a free port.
 * @param {Record<string, string>} folders prefix ("/", "/gallery/") to absolute folder
 * @returns {Promise<{ url: string, close: () => Promise<void> }>}
 */
export function serveFolders(folders) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname);
    const file = fileFor(folders, path);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () =>
      done({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((closed) => server.close(() => closed())),
      }),
    ),
  );
}
