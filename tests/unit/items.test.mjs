import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

function sectionsOnly() {
  const manuscript = sampleManuscript();
  manuscript.items = manuscript.items.filter((item) => item.rootSection);
  return manuscript;
}

test('a new document goes to the folder the selection points at', async () => {
  const cases = [
    { selected: null, folder: 'f-act1', label: 'nothing selected: the first manuscript folder' },
    { selected: 'f-part2', folder: 'f-part2', label: 'a folder: that folder' },
    { selected: 'f-sub', folder: 'f-sub', label: 'a subfolder: that subfolder' },
    { selected: 's-3', folder: 'f-sub', label: 'a document in a subfolder: that subfolder' },
    { selected: 's-5', folder: 'f-part2', label: 'a document: its folder' },
    { selected: 'f-root-notes-1', folder: 'f-act1', label: 'a section: the first manuscript folder' },
    { selected: 'r-notes-1', folder: 'f-act1', label: 'a reference: the first manuscript folder' },
  ];
  for (const { selected, folder, label } of cases) {
    const page = await loadWorkspace();
    const manuscript = page.setManuscript(sampleManuscript());
    if (selected) page.run(`selectItem(${JSON.stringify(selected)})`);
    page.clearSaveLog();
    const scene = page.run('addSceneToCurrentFolder()');
    const parent = page.run(`findParentFolder(${JSON.stringify(scene.id)})`);
    assert.equal(parent.id, folder, label);
    assert.equal(parent.children.at(-1), scene, `${label}: appended at the end`);
    assert.equal(page.run('activeItemId'), scene.id, `${label}: selected`);
    assert.deepEqual(page.saveLog, ['now'], `${label}: saved at once`);
    assert.equal(scene.title, 'New Document');
    assert.equal(scene.status, 'To Do');
    assert.equal(scene.content, '<p>Start writing document here...</p>');
    assert.match(scene.id, /^s-\d+$/);
    assert.equal(manuscript.items.filter((item) => !item.rootSection).length, 2, `${label}: no folder made`);
  }
});

test('a book with only sections gets a new folder with its rename open', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sectionsOnly());
  page.run('selectItem("r-character-1")');
  const scene = page.run('addSceneToCurrentFolder()');
  const folder = manuscript.items.at(-1);
  assert.equal(folder.title, 'New Folder');
  assert.match(folder.id, /^f-\d+$/);
  assert.equal(folder.children.length, 1);
  assert.equal(folder.children[0], scene);
  assert.equal(page.renameFieldValue(), 'New Folder');
  assert.equal(page.run('activeItemId'), scene.id);
  assert.ok(page.document.querySelector('#binder-tree input[aria-label="Folder name"]'));
});

test('add folder appends at the end and opens its rename without selecting it', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  page.run('selectItem("s-1")');
  page.clearSaveLog();
  const folder = page.run('addFolderFromBinderMenu()') ?? manuscript.items.at(-1);
  assert.equal(manuscript.items.at(-1).title, 'New Folder');
  assert.equal(page.renameFieldValue(), 'New Folder');
  assert.equal(manuscript.items.filter((item) => item.title === 'New Folder').length, 1);
  assert.equal(page.run('activeItemId'), 's-1');
  assert.deepEqual(page.saveLog, ['now']);
  const labels = [...page.document.querySelectorAll('#binder-tree .binder-row')].map((row) => row.textContent);
  assert.equal(labels.length, 8, 'drawn as the last manuscript folder');
  assert.ok(folder);
});

test('references go to the end of their section, selected', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const character = manuscript.items.find((item) => item.rootSection === 'character');
  character.expanded = false;
  page.run('addReferenceToSection("character"); addReferenceToSection("character")');
  const [, first, second] = character.children;
  assert.equal(first.title, 'New Character');
  assert.equal(second.title, 'New Character');
  assert.equal(second.referenceType, 'character');
  assert.match(second.id, /^r-character-\d+$/);
  assert.equal(character.expanded, true);
  assert.equal(page.run('activeItemId'), second.id);

  const cases = [['location', 'New Location'], ['notes', 'New Note'], ['research', 'New Research']];
  for (const [key, title] of cases) {
    page.run(`addReferenceFromBinderMenu(${JSON.stringify(key)})`);
    const section = manuscript.items.find((item) => item.rootSection === key);
    assert.equal(section.children.at(-1).title, title);
  }
  const before = JSON.stringify(manuscript);
  page.run('addReferenceToSection("villain")');
  assert.equal(JSON.stringify(manuscript), before, 'an unknown section adds nothing');
});

test('the add menu opens, closes and reports its state', async () => {
  const page = await loadWorkspace();
  const { document } = page;
  page.run('initializeBinderAddMenu(); initializeBinderAddMenu()');
  const toggle = document.getElementById('binder-add-menu-toggle');
  const menu = document.getElementById('binder-add-menu');
  toggle.click();
  assert.equal(menu.classList.contains('hidden'), false);
  assert.equal(toggle.getAttribute('aria-expanded'), 'true');
  toggle.click();
  assert.equal(menu.classList.contains('hidden'), true, 'one listener: a second click closes it');
  toggle.click();
  page.run('closeBinderAddMenu()');
  assert.equal(menu.classList.contains('hidden'), true);
  assert.equal(toggle.getAttribute('aria-expanded'), 'false');
});

test('deleting a folder takes its documents and selects the first folder', async () => {
  const page = await loadWorkspace();
  const { document } = page;
  const manuscript = page.setManuscript(sampleManuscript());
  page.run('selectItem("s-3")');

  page.run('deleteItem("f-act1")');
  assert.equal(document.getElementById('delete-item-name').textContent, '\u201cAct I\u201d');
  assert.equal(document.getElementById('delete-modal-title').textContent, 'Delete item?');
  assert.equal(document.getElementById('delete-modal').classList.contains('hidden'), false);
  page.run('closeDeleteModal()');
  assert.equal(page.run('pendingDeletionId'), null);
  assert.equal(manuscript.items[0].id, 'f-act1', 'cancel changes nothing');

  page.clearSaveLog();
  page.run('deleteItem("f-act1")');
  await page.run('confirmDeleteItem()');
  assert.deepEqual(manuscript.items.map((item) => item.id).slice(0, 2), ['f-part2', 'f-root-character-1']);
  assert.equal(page.run('findItemById("s-3")'), null);
  assert.equal(page.run('activeItemId'), 'f-part2');
  assert.deepEqual(page.saveLog, ['now']);
  assert.equal(document.getElementById('delete-modal').classList.contains('hidden'), true);
});

test('deleting the last top-level item empties the workspace', async () => {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'Tiny', items: [
    { id: 'f-only', type: 'folder', title: 'Only', expanded: true, content: '', children: [
      { id: 's-only', type: 'scene', title: 'Alone', content: '<p>x</p>' },
    ] },
  ] });
  page.run('selectItem("s-only"); deleteItem("f-only")');
  await page.run('confirmDeleteItem()');
  assert.equal(page.run('activeItemId'), null);
  assert.equal(page.document.getElementById('primary-title-input').placeholder, 'Add a document or folder first');
});

test('rename prompt: folders rename inline, documents focus the title field', async () => {
  const page = await loadWorkspace();
  page.setManuscript(sampleManuscript());
  page.run('renameItemPrompt("f-part2")');
  assert.equal(page.renameFieldValue(), 'Part 2');
  page.run('cancelBinderFolderRename(); renameItemPrompt("r-notes-1")');
  const title = page.document.getElementById('primary-title-input');
  assert.equal(page.run('activeItemId'), 'r-notes-1');
  assert.equal(page.document.activeElement, title);
  assert.equal(title.selectionStart, 0);
  assert.equal(title.selectionEnd, 'Act structure'.length);
});

test('after a deletion a manuscript folder is preferred to a section listed before it', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  manuscript.items.push(manuscript.items.shift(), manuscript.items.shift());
  page.run('deleteItem("s-5")');
  await page.run('confirmDeleteItem()');
  assert.equal(page.run('activeItemId'), 'f-act1');
});
