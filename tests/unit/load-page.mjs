// Loads the real page into a jsdom window: studio.html's markup and every
// script it lists, in its order, in one shared global scope, the way the web
// view runs them. The native bridge is a scripted stand-in.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { MessageChannel } from 'node:worker_threads';
import { JSDOM, VirtualConsole } from 'jsdom';

export const SRC_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

const SCRIPT_TAG = /<script\b[^>]*\bsrc="([^"]+)"[^>]*><\/script>/g;

/** The classic scripts studio.html loads, in order, relative to src/. */
export function pageScripts() {
  const markup = readFileSync(join(SRC_DIR, 'studio.html'), 'utf8');
  return [...markup.matchAll(SCRIPT_TAG)].map((match) => match[1]);
}

/**
 * Options: `commands` maps a native command name to a function of its
 * arguments and the request's options (every call is recorded in
 * `page.invocations`; an unknown name is refused like the native side does),
 * `width` is the window's inner width.
 * The page is not started: a test runs `bootstrapApplication()` when it
 * wants the start-up. Uncaught errors and console.error land in `page.errors`.
 */
export async function loadPage({ commands = {}, width = 1280 } = {}) {
  const markup = readFileSync(join(SRC_DIR, 'studio.html'), 'utf8');
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('error', (...args) => errors.push(args.map(String).join(' ')));
  virtualConsole.on('jsdomError', (error) => errors.push(String(error.detail ?? error.message)));
  const dom = new JSDOM(markup.replace(SCRIPT_TAG, ''), {
    url: pathToFileURL(join(SRC_DIR, 'studio.html')).href,
    runScripts: 'outside-only',
    pretendToBeVisual: true,
    virtualConsole,
  });
  const { window } = dom;
  // Let the document finish loading first, so the page's DOMContentLoaded
  // start-up never runs on its own inside a test.
  if (window.document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  }
  Object.defineProperty(window, 'innerWidth', { configurable: true, writable: true, value: width });
  // jsdom has no MessageChannel; Node's behaves as the web view's does.
  if (!window.MessageChannel) window.MessageChannel = MessageChannel;
  window.addEventListener('error', (event) => errors.push(String(event.error ?? event.message)));

  const invocations = [];
  window.nativeBridge = {
    invoke: async (name, args, options) => {
      invocations.push({ name, args });
      const handler = commands[name];
      if (!handler) throw `Command \`${name}\` not found`;
      return handler(args, options);
    },
    currentWindow: () => ({ addCloseRequestListener: async () => () => {} }),
  };

  const context = dom.getInternalVMContext();
  const run = (code, filename = 'test-snippet.js') => new vm.Script(code, {
    filename,
    importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER,
  }).runInContext(context);
  for (const script of pageScripts()) {
    const path = join(SRC_DIR, script);
    run(readFileSync(path, 'utf8'), path);
  }
  return {
    window,
    document: window.document,
    run,
    commands,
    invocations,
    errors,
    /** Resolves after the next animation frame. */
    frame: () => new Promise((resolve) => window.requestAnimationFrame(() => resolve())),
    close: () => window.close(),
  };
}

/**
 * The page with saving replaced by a recorder: `page.saveLog` lists 'now'
 * for each saveStateToStorage and 'autosave' for each scheduleAutosave that
 * another area made. `setManuscript` opens a manuscript (shared, not copied).
 */
export async function loadWorkspace(options = {}) {
  const page = await loadPage(options);
  page.run(`
    var saveLog = [];
    window.saveStateToStorage = () => { saveLog.push('now'); return Promise.resolve(true); };
    window.scheduleAutosave = () => { saveLog.push('autosave'); };
    activeView = 'editor';
    manuscriptData = createEmptyManuscript();
  `);
  return Object.defineProperties(page, Object.getOwnPropertyDescriptors({
    setManuscript(manuscript) {
      page.window.__manuscript = manuscript;
      page.run('manuscriptData = window.__manuscript; activeItemId = null; saveLog.length = 0;');
      return manuscript;
    },
    get saveLog() { return JSON.parse(page.run('JSON.stringify(saveLog)')); },
    /** The text in the binder's open folder-rename field, or null. */
    renameFieldValue() {
      const field = page.document.querySelector('#binder-tree .binder-rename-input');
      return field ? field.value : null;
    },
    clearSaveLog() { page.run('saveLog.length = 0'); },
  }));
}

// A small book: two acts (the first with a subfolder), then the sections.
export function sampleManuscript() {
  return {
    title: 'Fixture',
    items: [
      { id: 'f-act1', type: 'folder', title: 'Act I', expanded: true, content: '', children: [
        { id: 's-1', type: 'scene', title: 'Opening', status: 'To Do', content: '<p>one two</p>' },
        { id: 's-2', type: 'scene', title: 'Action scene', status: 'Final', content: '<p>three</p>' },
        { id: 'f-sub', type: 'folder', title: 'Flashbacks', expanded: false, content: '', children: [
          { id: 's-3', type: 'scene', title: 'Childhood', content: '<p>four five six</p>' },
        ] },
      ] },
      { id: 'f-part2', type: 'folder', title: 'Part 2', expanded: true, content: '', children: [
        { id: 's-4', type: 'scene', title: 'Action scene two', content: '' },
        { id: 's-5', type: 'scene', title: 'Quiet', content: '<p>seven</p>' },
      ] },
      { id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Character', expanded: true, content: '', children: [
        { id: 'r-character-1', type: 'reference', referenceType: 'character', title: 'Mara', content: '' },
      ] },
      { id: 'f-root-location-1', type: 'folder', rootSection: 'location', title: 'Location', expanded: true, content: '', children: [] },
      { id: 'f-root-notes-1', type: 'folder', rootSection: 'notes', title: 'Notes', expanded: true, content: '', children: [
        { id: 'r-notes-1', type: 'reference', referenceType: 'notes', title: 'Act structure', content: '' },
      ] },
      { id: 'f-root-research-1', type: 'folder', rootSection: 'research', title: 'Research', expanded: true, content: '', children: [] },
    ],
  };
}
