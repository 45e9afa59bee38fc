// Produces the web root's built files: the vendor scripts copied from npm
// and the utility-class stylesheet compiled from the page's markup and scripts.
// Everything written here lies under src/vendor/ and is not committed.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const vendor = join(root, 'src', 'vendor');
mkdirSync(vendor, { recursive: true });

const copies = [
  ['node_modules/lucide/dist/umd/lucide.min.js', 'lucide.js'],
  ['node_modules/dompurify/dist/purify.min.js', 'purify.js'],
];
for (const [from, to] of copies) copyFileSync(join(root, from), join(vendor, to));

execFileSync(
  process.execPath,
  [
    join(root, 'node_modules/tailwindcss/lib/cli.js'),
    '--config', join(root, 'tailwind.config.cjs'),
    '--input', join(root, 'tools/tailwind.input.css'),
    '--output', join(vendor, 'tailwind.css'),
    '--minify',
  ],
  { cwd: root, stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, BROWSERSLIST_IGNORE_OLD_DATA: '1' } },
);
