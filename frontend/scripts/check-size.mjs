// Prints the built script's and stylesheet's sizes before compression and fails above the bounds.
// Usage: node scripts/check-size.mjs [build output folder, default dist]
import { readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

const LIMITS = { script: { ext: '.js', bytes: 80_000 }, stylesheet: { ext: '.css', bytes: 25_000 } };

const assets = join(resolve(process.argv[2] ?? 'dist'), 'assets');
const files = readdirSync(assets);
let failed = false;
for (const [kind, { ext, bytes }] of Object.entries(LIMITS)) {
  const mine = files.filter((f) => f.endsWith(ext));
  const size = mine.reduce((sum, f) => sum + statSync(join(assets, f)).size, 0);
  const over = mine.length === 0 || size > bytes;
  failed ||= over;
  const verdict = mine.length === 0 ? 'missing' : over ? 'over the bound' : 'ok';
  console.log(`${kind}: ${size} bytes of at most ${bytes} (${mine.join(', ') || 'none'}) ${verdict}`);
}
process.exit(failed ? 1 : 0);
