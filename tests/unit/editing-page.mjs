// The workspace page with the toolbar, corkboard and inspector areas loaded.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadWorkspace, sampleManuscript } from './load-workspace-scripts.mjs';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');
const AREAS = ['js/frame.js', 'js/toolbar-rules.js', 'js/toolbar.js', 'js/corkboard-rules.js', 'js/corkboard.js', 'js/inspector.js'];

export function loadEditingPage(options) {
  const page = loadWorkspace(options);
  for (const script of AREAS) page.run(readFileSync(join(src, script), 'utf8'));
  return page;
}

export { sampleManuscript };
