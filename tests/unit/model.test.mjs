import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

const page = await loadPage();
const { run } = page;
const repair = (manuscript) => {
  page.window.fixture = manuscript;
  run('ensureRootReferenceSections(fixture)');
  return page.window.fixture;
};
const shape = (items) => JSON.parse(JSON.stringify(items.map((item) => [item.title, item.rootSection ?? null, (item.children ?? []).map((child) => child.id)])));

test('a manuscript without sections gets all four appended in section order', () => {
  const manuscript = repair({ title: 'T', items: [{ id: 'f-1', type: 'folder', title: 'Act I', children: [] }] });
  assert.deepEqual(shape(manuscript.items), [
    ['Act I', null, []],
    ['Character', 'character', []],
    ['Location', 'location', []],
    ['Notes', 'notes', []],
    ['Research', 'research', []],
  ]);
  assert.match(manuscript.items[1].id, /^f-root-character-\d+$/);
  assert.equal(manuscript.items[1].expanded, true);
  assert.equal(repair({}).items.length, 4, 'missing items become the four sections');
  assert.equal(repair(null), null);
});

test('a top-level folder named like a section becomes that section and keeps its children', () => {
  const manuscript = repair({
    title: 'T',
    items: [
      { id: 'f-9', type: 'folder', title: '  RESEARCH ', children: [{ id: 'r-research-1', type: 'reference', title: 'Tides' }] },
      { id: 'f-8', type: 'folder', title: 'notes', children: [] },
    ],
  });
  assert.deepEqual(shape(manuscript.items), [
    ['Research', 'research', ['r-research-1']],
    ['Notes', 'notes', []],
    ['Character', 'character', []],
    ['Location', 'location', []],
  ]);
  assert.equal(manuscript.items[0].id, 'f-9');
});

test('top-level documents move into one unfiled folder before the first section, once', () => {
  const manuscript = repair({
    title: 'T',
    items: [
      { id: 's-1', type: 'scene', title: 'One' },
      { id: 'f-1', type: 'folder', title: 'Act I', children: [] },
      { id: 's-2', type: 'scene', title: 'Two' },
    ],
  });
  assert.deepEqual(shape(manuscript.items), [
    ['Act I', null, []],
    ['Unfiled Documents', null, ['s-1', 's-2']],
    ['Character', 'character', []],
    ['Location', 'location', []],
    ['Notes', 'notes', []],
    ['Research', 'research', []],
  ]);
  const unfiled = manuscript.items[1];
  assert.match(unfiled.id, /^f-unfiled-\d+$/);
  assert.equal(unfiled.unfiledDocumentsFolder, true);
  assert.equal('content' in unfiled, false);
  const before = JSON.stringify(manuscript);
  repair(manuscript);
  assert.equal(JSON.stringify(manuscript), before, 'a second repair changes nothing');

  // Strays join an existing unfiled folder; without sections the folder goes last.
  page.window.fixture = {
    items: [
      { id: 's-3', type: 'scene', title: 'Three' },
      { id: 'f-u', type: 'folder', title: 'Unfiled Documents', unfiledDocumentsFolder: true, children: [{ id: 's-0', type: 'scene' }] },
    ],
  };
  run('ensureDocumentsInFolders(fixture)');
  assert.deepEqual(shape(page.window.fixture.items), [['Unfiled Documents', null, ['s-0', 's-3']]]);
  page.window.fixture = { items: [{ id: 's-4', type: 'scene', title: 'Four' }] };
  run('ensureDocumentsInFolders(fixture)');
  assert.deepEqual(shape(page.window.fixture.items), [['Unfiled Documents', null, ['s-4']]]);
});

test('lookups', () => {
  page.window.fixture = JSON.parse(run('JSON.stringify(SAMPLE_MANUSCRIPT)'));
  run('manuscriptData = fixture; ensureRootReferenceSections(manuscriptData)');
  assert.equal(run("findItemById('s-3').title"), 'Document 3: Meeting at the Pier');
  assert.equal(run("findParentFolder('s-2').id"), 'f-1');
  assert.equal(run("findParentFolder('f-1')"), null);
  assert.equal(run("findParentFolder('nope')"), null);
  assert.deepEqual(JSON.parse(run('JSON.stringify(getSceneItems().map((item) => item.id))')), ['s-1', 's-2', 's-3']);
  const sectionsOnly = { items: [{ id: 'f-root-notes-1', type: 'folder', rootSection: 'notes', children: [{ id: 'r-notes-1', type: 'reference' }] }] };
  page.window.fixture = sectionsOnly;
  assert.equal(run('getSceneItems(fixture.items).length'), 0);
  run('manuscriptData = fixture');
  assert.equal(run("findReferenceRoot('r-notes-1').id"), 'f-root-notes-1');
  assert.equal(run("findReferenceRoot('f-root-notes-1').id"), 'f-root-notes-1');
  assert.equal(run("findReferenceRoot('s-1')"), null);
});

test('status icons fall back to "To Do" and label themselves only when asked', () => {
  const icon = run("createDocumentStatusIcon('Polished', true)");
  assert.equal(icon.className, 'document-status-icon');
  assert.equal(icon.getAttribute('aria-label'), 'Status: To Do');
  assert.equal(icon.title, 'Status: To Do');
  assert.equal(icon.firstElementChild.getAttribute('data-lucide'), 'circle-dashed');
  const quiet = run("createDocumentStatusIcon('Final')");
  assert.equal(quiet.getAttribute('aria-hidden'), 'true');
  assert.equal(quiet.hasAttribute('role'), false);
  assert.equal(quiet.firstElementChild.getAttribute('data-lucide'), 'circle-check');
});
