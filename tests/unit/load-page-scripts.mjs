// Loads the page's classic scripts into one jsdom window, the way the page
// loads them: one shared global scope, in the given order. Paths are relative
// to src/. Returns the window, its script context and `run(code)`, which
// evaluates code in that shared scope (top-level `let` variables included).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';

export const SRC_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

export async function loadPageScripts(scripts, { html = '<!DOCTYPE html><html><body></body></html>', beforeScripts } = {}) {
  const dom = new JSDOM(html, {
    url: pathToFileURL(join(SRC_DIR, 'studio.html')).href,
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  // Let the document finish loading first, so a script's DOMContentLoaded
  // start-up never runs inside a test.
  if (dom.window.document.readyState !== 'complete') {
    await new Promise((resolve) => dom.window.addEventListener('load', resolve, { once: true }));
  }
  const context = dom.getInternalVMContext();
  const run = (code, filename = 'test-snippet.js') => new vm.Script(code, {
    filename,
    importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER,
  }).runInContext(context);
  if (beforeScripts) beforeScripts(dom.window, run);
  for (const script of scripts) {
    const path = join(SRC_DIR, script);
    run(readFileSync(path, 'utf8'), path);
  }
  return { window: dom.window, document: dom.window.document, context, run };
}
