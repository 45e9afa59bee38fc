// Produces the web root's generated files: the vendor scripts copied from
// npm, the utility-class stylesheet compiled from the page's markup and
// scripts, the icon subset, and the bundles the page loads on first use.
// Everything generated goes into one folder, named only here; it ignores
// itself for git, and Tailwind's content and the icon scan skip it. A file
// is written only when its content changed, so an unchanged output keeps
// its time stamp and is not embedded again.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { icons as lucideIcons } from 'lucide';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const webRoot = join(root, 'src');
const GENERATED_FOLDER = 'vendor';
const generated = join(webRoot, GENERATED_FOLDER);

// Files copied unchanged from npm packages: [file below the root, output name].
const copies = [
  ['node_modules/dompurify/dist/purify.min.js', 'purify.js'],
];

// Bundles the page imports with import() when first needed, never at start:
// `entry` is an esbuild entry point below the root, `output` the file name
// in the generated folder, and `options` any esbuild options the bundle needs
// beyond the defaults below (for example loaders). Add one entry per bundle.
const bundles = [
  // The Markdown and document exporters with their libraries and the PDF fonts.
  {
    entry: 'src/document-formats-source.mjs',
    output: 'document-formats.bundle.mjs',
    options: { platform: 'browser', loader: { '.woff': 'base64' }, legalComments: 'eof' },
  },
  // The same writers as a module worker, so the page's thread stays free
  // while a document file is built.
  {
    entry: 'src/document-worker-source.mjs',
    output: 'document-worker.bundle.mjs',
    options: { platform: 'browser', loader: { '.woff': 'base64' }, legalComments: 'eof' },
  },
  // The grammar checker: its worker linter and its inlined WebAssembly build.
  // The package reaches for Node's file module only under Node; left external,
  // it is never loaded in the page.
  { entry: 'tools/bundles/harper.mjs', output: 'harper.bundle.mjs', options: { platform: 'browser', external: ['fs'] } },
];

const outputs = new Set(['.gitignore']);

function writeOutput(name, content) {
  outputs.add(name);
  const path = join(generated, name);
  let current = null;
  try {
    current = readFileSync(path);
  } catch {
    // not built yet
  }
  if (current === null || !current.equals(Buffer.from(content))) writeFileSync(path, content);
}

const esbuildDefaults = { bundle: true, minify: true, target: 'safari16', legalComments: 'none', logLevel: 'warning', write: false };

async function bundle(options) {
  const result = await build({ ...esbuildDefaults, ...options, outfile: 'out.js' });
  return result.outputFiles[0].contents;
}

mkdirSync(generated, { recursive: true });
writeOutput('.gitignore', '*\n');

for (const [from, to] of copies) writeOutput(to, readFileSync(join(root, from)));

// Tailwind reads every page source but the generated folder.
const scratch = mkdtempSync(join(tmpdir(), 'quorvel-web-'));
try {
  const source = relative(root, webRoot);
  execFileSync(
    process.execPath,
    [
      join(root, 'node_modules/tailwindcss/lib/cli.js'),
      '--config', join(root, 'tailwind.config.cjs'),
      '--content', `./${source}/**/*.html,./${source}/**/*.js,./${source}/**/*.mjs,!./${source}/${GENERATED_FOLDER}/**`,
      '--input', join(root, 'tools/tailwind.input.css'),
      '--output', join(scratch, 'tailwind.css'),
      '--minify',
    ],
    { cwd: root, stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, BROWSERSLIST_IGNORE_OLD_DATA: '1' } },
  );
  writeOutput('tailwind.css', readFileSync(join(scratch, 'tailwind.css')));
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

// The icon set: only the icons the web root names. Every kebab-case word of
// the page's markup and scripts that is a Lucide icon name is kept, so names
// kept in tables or data attributes are found too; the whole set would cost
// the page a large script to parse at every start.
function pageSources(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (path !== generated) found.push(...pageSources(path));
    } else if (/\.(html|js|mjs)$/.test(entry.name)) {
      found.push(path);
    }
  }
  return found;
}

const toPascalCase = (name) => name.replace(/(^|-)([a-z0-9])/g, (_, __, letter) => letter.toUpperCase());
const used = new Set();
for (const file of pageSources(webRoot)) {
  for (const word of readFileSync(file, 'utf8').match(/[a-z][a-z0-9]*(?:-[a-z0-9]+)*/g) ?? []) {
    const name = toPascalCase(word);
    if (Object.hasOwn(lucideIcons, name)) used.add(name);
  }
}
const names = [...used].sort();
writeOutput('lucide.js', await bundle({
  stdin: {
    contents: `import { createIcons as drawIcons, ${names.join(', ')} } from 'lucide';
const icons = { ${names.join(', ')} };
window.lucide = Object.freeze({ icons, createIcons: (options = {}) => drawIcons({ icons, ...options }) });`,
    resolveDir: root,
  },
  format: 'iife',
}));

for (const { entry, output, options = {} } of bundles) {
  writeOutput(output, await bundle({ entryPoints: [join(root, entry)], format: 'esm', ...options }));
}

// Outputs of earlier builds that this build no longer makes.
for (const name of readdirSync(generated)) {
  if (!outputs.has(name)) rmSync(join(generated, name), { recursive: true, force: true });
}
