// Loads the page's markup and the workspace's classic scripts into a jsdom
// window, the way the page itself runs them: one shared global scope.
// The persistence layer is replaced by recorders, so tests can see which
// save path each change took without a native bridge.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const STATE_STUBS = `
let books = [];
let activeBookId = null;
let manuscriptData = createEmptyManuscript();
let activeItemId = null;
let activeView = 'editor';
let pendingBookId = null;
const saveLog = [];
function saveStateToStorage() { saveLog.push('now'); return Promise.resolve(true); }
function scheduleAutosave() { saveLog.push('autosave'); }
`;

const WORKSPACE_SCRIPTS = ['js/sanitize.js', 'js/binder.js', 'js/items.js', 'js/workspace.js', 'js/editor.js'];

export function loadWorkspace({ width = 1280 } = {}) {
  const html = readFileSync(join(root, 'src', 'studio.html'), 'utf8');
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'https://quorvel.invalid/studio.html' });
  const { window } = dom;
  Object.defineProperty(window, 'innerWidth', { configurable: true, writable: true, value: width });
  const context = dom.getInternalVMContext();
  const load = (relative) => vm.runInContext(readFileSync(join(root, 'src', relative), 'utf8'), context, { filename: relative });
  load('vendor/purify.js');
  load('js/model.js');
  vm.runInContext(STATE_STUBS, context, { filename: 'state-stubs.js' });
  for (const script of WORKSPACE_SCRIPTS) load(script);
  const run = (code) => vm.runInContext(code, context);
  return {
    window,
    document: window.document,
    run,
    // Replaces the open manuscript; the object is shared, not copied.
    setManuscript(manuscript) {
      window.__manuscript = manuscript;
      run('manuscriptData = window.__manuscript; activeItemId = null; saveLog.length = 0;');
      return manuscript;
    },
    get saveLog() { return JSON.parse(run('JSON.stringify(saveLog)')); },
    clearSaveLog() { run('saveLog.length = 0'); },
    frame: () => new Promise((resolve) => window.requestAnimationFrame(() => resolve())),
    close: () => window.close(),
  };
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
