// Prints the sizes before compression of what the window loads (the page's script with its static
// imports, and its stylesheet) and fails above the bounds. Chunks reached only through import()
// (the design preview, fetched outside the shell) are printed apart and not bounded.
// Usage: node scripts/check-size.mjs [build output folder, default dist]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

const LIMITS = { script: { ext: '.js', bytes: 80_000 }, stylesheet: { ext: '.css', bytes: 25_000 } };

const dist = resolve(process.argv[2] ?? 'dist');
const assets = join(dist, 'assets');
const files = readdirSync(assets);
const sizeOf = (names) => names.reduce((sum, f) => sum + statSync(join(assets, f)).size, 0);

// The assets index.html names, and the modules they import statically, transitively.
function loadedByThePage() {
  const named = [...readFileSync(join(dist, 'index.html'), 'utf8').matchAll(/(?:src|href)="\.\/assets\/([^"]+)"/g)];
  const loaded = new Set(named.map((m) => m[1]));
  for (const file of loaded) {
    if (!file.endsWith('.js')) continue;
    const text = readFileSync(join(assets, file), 'utf8');
    for (const m of text.matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)) loaded.add(basename(m[1]));
  }
  return loaded;
}

const loaded = loadedByThePage();
let failed = false;
for (const [kind, { ext, bytes }] of Object.entries(LIMITS)) {
  const mine = files.filter((f) => f.endsWith(ext) && loaded.has(f));
  const size = sizeOf(mine);
  const over = mine.length === 0 || size > bytes;
  failed ||= over;
  const verdict = mine.length === 0 ? 'missing' : over ? 'over the bound' : 'ok';
  console.log(`${kind}: ${size} bytes of at most ${bytes} (${mine.join(', ') || 'none'}) ${verdict}`);
}
const lazy = files.filter((f) => f.endsWith('.js') && !loaded.has(f));
if (lazy.length) console.log(`loaded on demand: ${sizeOf(lazy)} bytes (${lazy.join(', ')})`);
process.exit(failed ? 1 : 0);
