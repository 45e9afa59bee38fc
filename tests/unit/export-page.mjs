// The export modules run against the page loaded in jsdom (its sanitizer
// included); the converters read the page document from the global.
export async function loadExportPage() {
  const { loadPage } = await import('./load-page.mjs');
  const page = await loadPage();
  globalThis.document = page.document;
  return page;
}

const folder = (id, title, children = [], extra = {}) => ({ id, type: 'folder', title, content: '', children, ...extra });
const scene = (id, title, content = '', extra = {}) => ({ id, type: 'scene', title, content, ...extra });
const referenceRoot = (key, children = []) => ({
  id: `f-root-${key}-1`, type: 'folder', title: key, rootSection: key, children,
});

/** A small book: two folders, a nested folder, and a reference section holding items. */
export function sampleManuscript() {
  return {
    title: 'The Book',
    items: [
      folder('f-1', 'Part One', [
        scene('s-1', 'Opening', '<p>First</p>', { synopsis: 'Syn 1', notes: 'Note 1' }),
        folder('f-2', 'Chapter', [scene('s-2', 'Deep', '<p>Second</p>'), scene('s-3', 'Deeper', '<p>Third</p>')]),
      ]),
      folder('f-3', 'Part Two', [scene('s-4', 'Closing', '<p>Last</p>')]),
      referenceRoot('character', [{ id: 'r-character-1', type: 'reference', title: 'Ann' }]),
    ],
  };
}

export { folder, scene, referenceRoot };

/**
 * Imports the built document-formats bundle into this process with the
 * jsdom window as its page (Markdown only: the document writers are tested
 * in the real page).
 */
export async function loadDocumentFormats(page) {
  Object.assign(globalThis, { window: page.window, navigator: page.window.navigator, self: globalThis });
  const { SRC_DIR } = await import('./load-page.mjs');
  const { pathToFileURL } = await import('node:url');
  return import(pathToFileURL(`${SRC_DIR}/vendor/document-formats.bundle.mjs`).href);
}
