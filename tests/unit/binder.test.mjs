import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

function childIds(item) {
  return item.children.map((child) => child.id);
}

function rowLabels(page) {
  return [...page.document.querySelectorAll('#binder-tree .binder-row, #binder-reference-tree .binder-row, #binder-reference-tree .binder-section-title')]
    .map((row) => row.querySelector('.binder-label')?.textContent ?? row.textContent);
}

test('drop rules: what may move where', async () => {
  const page = await loadWorkspace();
  page.setManuscript(sampleManuscript());
  const cases = [
    ['s-1', 's-2', true, 'document beside a document in a folder'],
    ['s-1', 'f-sub', true, 'document into a collapsed subfolder'],
    ['s-1', 'f-part2', true, 'document into a top-level folder'],
    ['s-1', 's-1', false, 'onto itself'],
    ['s-1', '', false, 'no target'],
    ['s-1', 'missing', false, 'unknown target'],
    ['s-1', 'r-character-1', false, 'beside a reference'],
    ['s-1', 'f-root-notes-1', false, 'into a section'],
    ['f-act1', 'f-part2', true, 'folder beside a top-level folder'],
    ['f-part2', 's-3', true, 'folder beside a document in a subfolder'],
    ['f-act1', 'f-sub', false, 'folder into its own subfolder'],
    ['f-act1', 's-3', false, 'folder beside a document of its own subtree'],
    ['r-character-1', 'f-act1', false, 'references never move'],
    ['r-character-1', 'r-notes-1', false, 'references never move between sections'],
    ['f-root-character-1', 'f-act1', false, 'sections never move'],
    ['f-act1', 'f-root-location-1', false, 'sections take no drop'],
  ];
  for (const [dragged, target, expected, label] of cases) {
    assert.equal(page.run(`canReorderBinderItems(${JSON.stringify(dragged)}, ${JSON.stringify(target)})`), expected, label);
  }
});

test('drops place items before, after and inside', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const [act1, part2] = manuscript.items;
  const sub = act1.children[2];

  page.run('reorderBinderItems("s-5", "f-sub", false)');
  assert.deepEqual(childIds(sub), ['s-3', 's-5'], 'appended as the last child');
  assert.equal(sub.expanded, true, 'the folder opens');

  page.run('reorderBinderItems("s-2", "s-1", false)');
  assert.deepEqual(childIds(act1), ['s-2', 's-1', 'f-sub'], 'before');
  page.run('reorderBinderItems("s-2", "s-1", true)');
  assert.deepEqual(childIds(act1), ['s-1', 's-2', 'f-sub'], 'after, counted after the removal');

  page.run('reorderBinderItems("s-4", "s-3", true)');
  assert.deepEqual(childIds(sub), ['s-3', 's-4', 's-5'], 'beside a document in another folder');
  assert.deepEqual(childIds(part2), []);

  page.run('reorderBinderItems("f-part2", "s-1", false)');
  assert.deepEqual(childIds(act1), ['f-part2', 's-1', 's-2', 'f-sub'], 'a folder beside a nested document is nested');
  page.run('reorderBinderItems("f-part2", "f-act1", true)');
  assert.equal(manuscript.items[1].id, 'f-part2', 'beside a top-level folder it becomes top level');

  const before = JSON.stringify(manuscript);
  page.clearSaveLog();
  page.run('reorderBinderItems("f-act1", "s-3", false); reorderBinderItems("r-notes-1", "f-act1", false)');
  assert.equal(JSON.stringify(manuscript), before, 'refused drops change nothing');
  assert.deepEqual(page.saveLog, []);

  page.run('reorderBinderItems("s-1", "s-2", true)');
  assert.deepEqual(page.saveLog, ['now'], 'a move saves at once');
});

test('the filter keeps matches, their folders and the contents of matched folders', async () => {
  const page = await loadWorkspace();
  page.setManuscript(sampleManuscript());
  const search = page.document.getElementById('binder-search');

  search.value = 'ACT';
  page.run('filterBinderTree()');
  // Act I matches: all of it shows, its collapsed subfolder drawn open.
  // "Action scene two" in Part 2 shows with its folder but not its sibling.
  // "Character" contains the filter, so all its references show; the
  // Notes section shows for its matching reference only.
  assert.deepEqual(rowLabels(page), [
    'Act I', 'Opening', 'Action scene', 'Flashbacks', 'Childhood',
    'Part 2', 'Action scene two',
    'Character', 'Mara',
    'Notes', 'Act structure',
  ]);
  assert.equal(page.document.querySelector('#binder-tree [data-binder-item-id]'), null, 'no dragging while filtering');

  search.value = 'character';
  page.run('filterBinderTree()');
  assert.deepEqual(rowLabels(page), ['Character', 'Mara'], 'a matched section shows all its references');

  search.value = '  zzz ';
  page.run('filterBinderTree()');
  assert.deepEqual(rowLabels(page), []);

  // Selection draws the tree unfiltered although the field keeps its text.
  page.run('selectItem("s-1")');
  assert.equal(search.value, '  zzz ');
  assert.ok(rowLabels(page).includes('Quiet'));
  assert.ok(page.document.querySelector('#binder-tree [data-binder-item-id="s-1"].binder-selected-item'));
});

test('toggling a folder while filtering saves the flag but keeps it drawn open', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const search = page.document.getElementById('binder-search');
  search.value = 'act';
  page.run('filterBinderTree()');
  const toggle = page.document.querySelector('#binder-tree .binder-toggle');
  assert.equal(toggle.getAttribute('aria-label'), 'Collapse Act I');
  toggle.click();
  assert.equal(manuscript.items[0].expanded, false);
  assert.deepEqual(page.saveLog, ['now']);
  assert.ok(rowLabels(page).includes('Opening'));
  search.value = '';
  page.run('filterBinderTree()');
  assert.ok(!rowLabels(page).includes('Opening'));
  assert.equal(page.document.querySelector('#binder-tree .binder-toggle').getAttribute('aria-label'), 'Expand Act I');
});

test('inline folder rename: Enter renames, blanks and Escape keep the title', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const folder = manuscript.items[1];
  const input = () => page.document.querySelector('#binder-tree input[aria-label="Folder name"]');
  const press = (key) => input().dispatchEvent(new page.window.KeyboardEvent('keydown', { key, bubbles: true }));

  page.run('startBinderFolderRename("f-part2")');
  assert.equal(input().value, 'Part 2');
  assert.equal(input().maxLength, 120);
  assert.equal(page.document.activeElement, input(), 'the field takes the focus at once');
  assert.deepEqual([input().selectionStart, input().selectionEnd], [0, 6], 'with its text selected');
  input().value = '   ';
  press('Enter');
  assert.equal(folder.title, 'Part 2');
  assert.equal(input(), null);

  page.run('startBinderFolderRename("f-part2")');
  input().value = 'Renamed';
  press('Escape');
  assert.equal(folder.title, 'Part 2');
  assert.equal(page.renameFieldValue(), null);

  page.clearSaveLog();
  page.run('startBinderFolderRename("f-part2")');
  input().value = '  Part Two  ';
  press('Enter');
  assert.equal(folder.title, 'Part Two');
  assert.equal(typeof folder.modifiedAt, 'number');
  assert.deepEqual(page.saveLog, ['autosave']);
  page.run('finishBinderFolderRename("f-part2", "Late blur")');
  assert.equal(folder.title, 'Part Two', 'a blur after Enter does nothing');

  page.run('startBinderFolderRename("f-root-notes-1"); startBinderFolderRename("s-1")');
  assert.equal(page.renameFieldValue(), null, 'sections and documents are never renamed inline');
});

test('a folder or reference without a title reads "Untitled document", its toggle too', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  manuscript.items[1].title = '';
  manuscript.items[0].children[2].title = '   ';
  manuscript.items[2].children[0].title = '';
  page.run('renderBinderTree()');
  const row = (id) => page.document.querySelector(`[data-binder-item-id="${id}"]`);
  for (const id of ['f-part2', 'f-sub', 'r-character-1']) {
    assert.equal(row(id).querySelector('.binder-label').textContent, 'Untitled document', id);
  }
  assert.equal(row('f-part2').querySelector('.binder-toggle').getAttribute('aria-label'), 'Collapse Untitled document');
  assert.equal(row('f-sub').querySelector('.binder-toggle').getAttribute('aria-label'), 'Expand Untitled document');
});

test('untitled documents show their text; titles enter the page as text', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  manuscript.items[1].children[0].title = '';
  manuscript.items[1].children[0].content = '<p>First   words</p><p>of it<img src=x onerror="window.__ran = 1"></p>';
  manuscript.items[1].children[1].title = '<img src=x onerror="window.__ran = 2">';
  manuscript.items[0].children[0].title = ' ';
  manuscript.items[0].children[0].content = '';
  page.run('renderBinderTree()');
  const labels = rowLabels(page);
  assert.ok(labels.includes('First wordsof it'));
  assert.ok(labels.includes('<img src=x onerror="window.__ran = 2">'));
  assert.ok(labels.includes('Untitled document'));
  assert.equal(page.document.querySelector('#binder-tree img'), null);
  assert.equal(page.window.__ran, undefined);
});
