// Produces the web root's built files: the vendor scripts copied from npm
// and the utility-class stylesheet compiled from the page's markup and scripts.
// Everything written here lies under src/vendor/ and is not committed.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { icons as lucideIcons } from 'lucide';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const vendor = join(root, 'src', 'vendor');
mkdirSync(vendor, { recursive: true });

const copies = [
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

// The icon set: only the icons the web root names. Every kebab-case word of
// the page's markup and scripts that is a Lucide icon name is kept, so names
// kept in tables or data attributes are found too; the whole set would cost
// the page a large script to parse at every start.
function pageSources(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (relative(join(root, 'src'), path) !== 'vendor') found.push(...pageSources(path));
    } else if (/\.(html|js|mjs)$/.test(entry.name) && !entry.name.endsWith('.bundle.mjs')) {
      found.push(path);
    }
  }
  return found;
}

const toPascalCase = (name) => name.replace(/(^|-)([a-z0-9])/g, (_, __, letter) => letter.toUpperCase());
const used = new Set();
for (const file of pageSources(join(root, 'src'))) {
  for (const word of readFileSync(file, 'utf8').match(/[a-z][a-z0-9]*(?:-[a-z0-9]+)*/g) ?? []) {
    const name = toPascalCase(word);
    if (Object.hasOwn(lucideIcons, name)) used.add(name);
  }
}
const names = [...used].sort();
await build({
  stdin: {
    contents: `import { createIcons as drawIcons, ${names.join(', ')} } from 'lucide';
const icons = { ${names.join(', ')} };
window.lucide = Object.freeze({ icons, createIcons: (options = {}) => drawIcons({ icons, ...options }) });`,
    resolveDir: root,
  },
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'safari16',
  legalComments: 'none',
  outfile: join(vendor, 'lucide.js'),
  logLevel: 'warning',
});

// Bundles that the page fetches only on first use (dynamic import), each an
// ES module under src/vendor/. The checker's package reaches for Node's file
// module only when it runs under Node: left external, it is never loaded here.
const bundles = [
  {
    out: 'harper.bundle.mjs',
    contents: `export { WorkerLinter } from 'harper.js';
export { binaryInlined } from 'harper.js/binaryInlined';`,
    external: ['fs'],
  },
];
for (const bundle of bundles) {
  await build({
    stdin: { contents: bundle.contents, resolveDir: root },
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'safari16',
    external: bundle.external,
    legalComments: 'none',
    outfile: join(vendor, bundle.out),
    logLevel: 'warning',
  });
}
