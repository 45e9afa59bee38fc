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

test('only folders become sections, and each section key ends on one folder', () => {
  const doc = (id, title = id) => ({ id, type: 'scene', title });
  const ref = (id) => ({ id, type: 'reference', referenceType: 'notes', title: id });
  const folder = (id, title, children, extra = {}) => ({ id, type: 'folder', title, expanded: true, content: '', children, ...extra });
  const notesSection = (id, children) => folder(id, 'Notes', children, { rootSection: 'notes' });
  const others = [
    folder('f-root-character-1', 'Character', [], { rootSection: 'character' }),
    folder('f-root-location-1', 'Location', [], { rootSection: 'location' }),
    folder('f-root-research-1', 'Research', [], { rootSection: 'research' }),
  ];
  // What the binder draws: the manuscript part by id and, per key, the
  // folder carrying it with its children.
  const drawn = (items) => ({
    manuscript: items.filter((item) => !item.rootSection).map((item) => [item.id, item.title, (item.children ?? []).map((child) => child.id)]),
    sections: Object.fromEntries(['character', 'location', 'notes', 'research'].map((key) => {
      const carriers = items.filter((item) => item.rootSection === key);
      return [key, carriers.map((item) => [item.title, item.children.map((child) => child.id)])];
    })),
  });
  const cases = [
    {
      label: 'a section and a same-named folder before it',
      items: [folder('f-a', 'notes', [doc('s-1')]), notesSection('f-root-notes-1', [ref('r-1')]), ...others],
      manuscript: [['f-a', 'notes', ['s-1']]],
      notes: [['Notes', ['r-1']]],
    },
    {
      label: 'a top-level document named like a section',
      items: [folder('f-a', 'Act', []), doc('s-9', ' Character '), notesSection('f-root-notes-1', []), ...others.slice(1)],
      manuscript: [['f-a', 'Act', []], ['unfiled', 'Unfiled Documents', ['s-9']]],
      notes: [['Notes', []]],
    },
    {
      label: 'a legacy folder "notes" and no section',
      items: [folder('f-a', ' notes ', [ref('r-1'), doc('s-1')]), ...others],
      manuscript: [],
      notes: [['Notes', ['r-1', 's-1']]],
    },
    {
      label: 'two folders carrying one key: the references join the section, the rest stays a folder',
      items: [notesSection('f-a', [doc('s-1'), ref('r-2'), folder('f-b', 'Inner', [doc('s-2')])]), notesSection('f-root-notes-1', [ref('r-1')]), ...others],
      manuscript: [['f-a', 'Notes', ['s-1', 'f-b']]],
      notes: [['Notes', ['r-1', 'r-2']]],
    },
    {
      label: 'two sections of references carrying one key',
      items: [...others, notesSection('f-root-notes-1', [ref('r-1')]), notesSection('f-root-notes-2', [ref('r-2')])],
      manuscript: [['f-root-notes-2', 'Notes', []]],
      notes: [['Notes', ['r-1', 'r-2']]],
    },
    {
      label: 'a document that already carries a key',
      items: [folder('f-u', 'Unfiled Documents', [{ ...doc('s-5', 'Character'), rootSection: 'character' }], { unfiledDocumentsFolder: true }), notesSection('f-root-notes-1', []), ...others.slice(1)],
      manuscript: [['f-u', 'Unfiled Documents', ['s-5']]],
      notes: [['Notes', []]],
    },
  ];
  for (const { label, items, manuscript, notes } of cases) {
    const ids = (list) => list.flatMap((item) => [item.id, ...ids(item.children ?? [])]).sort();
    const before = ids(items);
    const repaired = repair({ title: 'T', items }).items;
    const shown = JSON.parse(JSON.stringify(drawn(repaired)));
    assert.deepEqual(shown.manuscript.map(([id, ...rest]) => [/^f-unfiled-/.test(id) ? 'unfiled' : id, ...rest]), manuscript, label);
    assert.deepEqual(shown.sections.notes, notes, label);
    assert.deepEqual(shown.sections.character, [['Character', []]], label);
    for (const key of ['location', 'research']) assert.equal(shown.sections[key].length, 1, `${label}: one ${key} section`);
    const below = (list) => list.flatMap((item) => (item.children ?? []).flatMap((child) => [child, ...below([child])]));
    assert.deepEqual(below(repaired).filter((item) => item.rootSection).map((item) => item.id), [], `${label}: only top-level folders carry a key`);
    const kept = ids(repaired);
    assert.deepEqual(before.filter((id) => !kept.includes(id)), [], `${label}: every item stays`);
    assert.equal(new Set(kept).size, kept.length, `${label}: every item once`);
    const again = JSON.stringify(repaired);
    repair({ title: 'T', items: repaired });
    assert.equal(JSON.stringify(page.window.fixture.items), again, `${label}: a second repair changes nothing`);
  }
});

test('a section key on a document or reference: its references join the section, the item stays where it was', () => {
  const doc = (id, extra = {}) => ({ id, type: 'scene', title: id, ...extra });
  const ref = (id, type = 'character', extra = {}) => ({ id, type: 'reference', referenceType: type, title: id, content: '', ...extra });
  const folder = (id, title, children, extra = {}) => ({ id, type: 'folder', title, expanded: true, content: '', children, ...extra });
  const section = (key, title, children = []) => folder('f-root-' + key + '-1', title, children, { rootSection: key });
  const cases = [
    {
      label: 'a reference carrier with two references, beside a manuscript folder',
      items: [
        folder('f-a', 'Act', [doc('s-1')]),
        ref('r-c', 'character', { title: 'Character', rootSection: 'character', children: [ref('r-1'), ref('r-2')] }),
        section('location', 'Location'), section('notes', 'Notes'), section('research', 'Research'),
      ],
      manuscript: [['f-a', ['s-1']], ['r-c', []]],
      sections: { character: ['r-1', 'r-2'], location: [], notes: [], research: [] },
    },
    {
      label: 'a document carrier with a reference, after the section\'s own',
      items: [
        doc('s-c', { title: 'Notes', rootSection: 'notes', children: [ref('r-2', 'notes')] }),
        section('character', 'Character'), section('location', 'Location'),
        section('notes', 'Notes', [ref('r-1', 'notes')]), section('research', 'Research'),
      ],
      manuscript: [['unfiled', ['s-c']]],
      sections: { character: [], location: [], notes: ['r-1', 'r-2'], research: [] },
    },
    {
      label: 'a document carrier holding a document and a folder: they stay in the manuscript',
      items: [
        folder('f-a', 'Act', []),
        doc('s-c', { title: 'Research', rootSection: 'research', children: [doc('s-2'), ref('r-1', 'research'), folder('f-b', 'Inner', [doc('s-3')])] }),
        section('character', 'Character'), section('location', 'Location'), section('notes', 'Notes'),
      ],
      manuscript: [['f-a', []], ['f-b', ['s-3']], ['unfiled', ['s-c', 's-2']]],
      sections: { character: [], location: [], notes: [], research: ['r-1'] },
    },
    {
      label: 'a folder carrier is the section and stays as it is',
      items: [
        folder('f-a', 'Act', [doc('s-1')]),
        section('character', 'Character', [ref('r-1'), ref('r-2')]),
        section('location', 'Location'), section('notes', 'Notes', [ref('r-3', 'notes')]), section('research', 'Research'),
      ],
      unchanged: true,
      manuscript: [['f-a', ['s-1']]],
      sections: { character: ['r-1', 'r-2'], location: [], notes: ['r-3'], research: [] },
    },
  ];
  const ids = (list) => list.flatMap((item) => [item.id, ...ids(item.children ?? [])]).sort();
  const below = (list) => list.flatMap((item) => (item.children ?? []).flatMap((child) => [child, ...below([child])]));
  for (const { label, items, manuscript, sections, unchanged } of cases) {
    const before = JSON.stringify(items);
    const repaired = JSON.parse(JSON.stringify(repair({ title: 'T', items }).items));
    if (unchanged) assert.equal(JSON.stringify(repaired), before, label);
    const top = repaired.filter((item) => !item.rootSection);
    assert.deepEqual(top.map((item) => [/^f-unfiled-/.test(item.id) ? 'unfiled' : item.id, (item.children ?? []).map((child) => child.id)]), manuscript, label);
    const carriers = Object.fromEntries(Object.keys(sections).map((key) => [key, repaired.filter((item) => item.rootSection === key)]));
    for (const [key, children] of Object.entries(sections)) {
      assert.equal(carriers[key].length, 1, `${label}: one ${key} section`);
      assert.equal(carriers[key][0].type, 'folder', `${label}: the ${key} section is a folder`);
      assert.deepEqual(carriers[key][0].children.map((child) => child.id), children, `${label}: ${key}`);
    }
    // Every item is kept once and lies where the binder draws it.
    const kept = ids(repaired);
    assert.deepEqual(ids(JSON.parse(before)).filter((id) => !kept.includes(id)), [], `${label}: every item stays`);
    assert.equal(new Set(kept).size, kept.length, `${label}: every item once`);
    assert.deepEqual(top.filter((item) => item.type === 'scene').map((item) => item.id), [], `${label}: no document at the top level`);
    assert.deepEqual(below(repaired).filter((item) => item.type !== 'folder' && 'children' in item).map((item) => item.id), [], `${label}: no document or reference holds items`);
    assert.deepEqual(below(repaired).filter((item) => item.rootSection).map((item) => item.id), [], `${label}: only top-level folders carry a key`);
    const again = JSON.stringify(repaired);
    assert.equal(JSON.stringify(repair({ title: 'T', items: JSON.parse(again) }).items), again, `${label}: a second repair changes nothing`);
  }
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
