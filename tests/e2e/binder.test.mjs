// The binder and the item commands through the real program: building a
// small book with the add menu, inline rename, pointer drags, the filter,
// deleting a folder, untitled rows, a folder named like a section, and a
// book whose section key sits on a reference or a document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { booksDir, launchApp, makeDirs, removeDirs } from './harness.mjs';
import {
  binderRow, buildFolder, closeApp, createBook, evaluate, idOf, outline, restart, sealed, sleep, waitForLibrary, waitForSaved,
} from './helpers.mjs';

async function chooseFromAddMenu(driver, label) {
  await driver.findElement(By.id('binder-add-menu-toggle')).click();
  const item = await driver.findElement(By.xpath(`//div[@id="binder-add-menu"]/button[normalize-space(.)="${label}"]`));
  await item.click();
}

async function renameInput(driver) {
  return driver.findElement(By.css('#binder-tree input[aria-label="Folder name"]'));
}

// Presses on one row and drags to a point of another, in small steps.
async function dragRow(driver, fromId, toId, yOffset) {
  const from = await binderRow(driver, fromId);
  const to = await binderRow(driver, toId);
  await driver.actions({ async: true })
    .move({ origin: from })
    .press()
    .move({ origin: from, x: 0, y: 6, duration: 50 })
    .move({ origin: to, x: 0, y: yOffset, duration: 150 })
    .move({ origin: to, x: 2, y: yOffset, duration: 50 })
    .release()
    .perform();
}

test('building and reshaping a book in the binder', async (t) => {
  const app = await launchApp();
  let current = app;
  t.after(() => closeApp(current, removeDirs));
  let { driver } = app;
  await createBook(driver, 'Binder Book');

  await t.test('the add menu builds a folder, two documents, a character and a location', async () => {
    await chooseFromAddMenu(driver, 'Add folder');
    const input = await renameInput(driver);
    assert.equal(await input.getAttribute('value'), 'New Folder');
    await driver.wait(async () => evaluate(driver, `document.activeElement && document.activeElement.getAttribute('aria-label') === 'Folder name'`), 15000);
    // The field opens with its text selected, so typing replaces it.
    await input.sendKeys('Part One', Key.ENTER);
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    await chooseFromAddMenu(driver, 'Add document');
    await chooseFromAddMenu(driver, 'Add character');
    await chooseFromAddMenu(driver, 'Add location');
    assert.equal(await evaluate(driver, `document.getElementById('binder-add-menu').classList.contains('hidden')`), true);
    assert.deepEqual(await outline(driver), [
      ['Character', ['New Character']], ['Location', ['New Location']], ['Notes', []], ['Research', []],
      ['Part One', ['New Document', 'New Document']],
    ]);
    assert.equal(await evaluate(driver, `findItemById(activeItemId).title`), 'New Location');
    await waitForSaved(driver);
  });

  await t.test('a reference whose title is cleared reads "Untitled document"', async () => {
    const id = await idOf(driver, 'New Character');
    await (await binderRow(driver, id)).click();
    const title = await driver.findElement(By.id('primary-title-input'));
    await title.click();
    await title.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    assert.equal(await evaluate(driver, `findItemById(${JSON.stringify(id)}).title`), '');
    assert.equal(await evaluate(driver, `document.querySelector('[data-binder-item-id="${id}"] .binder-label').textContent`), 'Untitled document');
    await waitForSaved(driver);
  });

  await t.test('inline rename: blanks and Escape keep the old title', async () => {
    const folderId = await idOf(driver, 'Part One');
    const row = await binderRow(driver, folderId);
    await driver.actions({ async: true }).move({ origin: row }).perform();
    await row.findElement(By.css('.binder-rename-button')).click();
    let input = await renameInput(driver);
    await driver.wait(async () => evaluate(driver, `document.activeElement && document.activeElement.getAttribute('aria-label') === 'Folder name'`), 15000);
    await input.sendKeys('   ', Key.ENTER);
    assert.equal(await evaluate(driver, `findItemById(${JSON.stringify(folderId)}).title`), 'Part One');

    await driver.executeScript('startBinderFolderRename(arguments[0])', folderId);
    input = await renameInput(driver);
    await driver.wait(async () => evaluate(driver, `document.activeElement && document.activeElement.getAttribute('aria-label') === 'Folder name'`), 15000);
    await input.sendKeys('Something else', Key.ESCAPE);
    assert.equal(await evaluate(driver, `findItemById(${JSON.stringify(folderId)}).title`), 'Part One');
    assert.equal(await evaluate(driver, `document.querySelector('.binder-rename-input')`), null);
    const label = await evaluate(driver, `document.querySelector('[data-binder-item-id="${folderId}"] .binder-label').textContent`);
    assert.equal(label, 'Part One');
  });

  await t.test('pointer drags: into a collapsed folder and before another document', async () => {
    // A second folder, collapsed, and distinct document titles.
    const [first, second] = await evaluate(driver, `getSceneItems().map((scene) => scene.id)`);
    await driver.executeScript(`
      findItemById(arguments[0]).title = 'Alpha';
      findItemById(arguments[1]).title = 'Beta';
      const folder = addFolderAtBottom();
      cancelBinderFolderRename();
      folder.title = 'Part Two';
      folder.expanded = false;
      renderBinderTree();`, first, second);
    const partTwo = await idOf(driver, 'Part Two');

    await dragRow(driver, second, partTwo, 0);
    assert.deepEqual((await outline(driver)).slice(4), [['Part One', ['Alpha']], ['Part Two', ['Beta']]]);
    assert.equal(await evaluate(driver, `findItemById(${JSON.stringify(partTwo)}).expanded`), true);

    // Alpha goes before Beta: the upper half of Beta's row.
    await dragRow(driver, first, second, -6);
    assert.deepEqual((await outline(driver)).slice(4), [['Part One', []], ['Part Two', ['Alpha', 'Beta']]]);
    assert.equal(await evaluate(driver, `document.querySelectorAll('.binder-drop-before, .binder-drop-after, .binder-drop-inside, .binder-dragging').length`), 0);
    assert.equal(await evaluate(driver, `document.body.classList.contains('is-reordering-binder')`), false);
    await sleep(50);

    // A click after the drag selects as usual.
    await (await binderRow(driver, first)).click();
    assert.equal(await evaluate(driver, 'activeItemId'), first);
    await waitForSaved(driver);
  });

  await t.test('the filter shows matches with their folders', async () => {
    const search = await driver.findElement(By.id('binder-search'));
    await search.sendKeys('bet');
    const labels = async () => evaluate(driver, `[...document.querySelectorAll('#binder-tree .binder-row, #binder-reference-tree .binder-row')].map((row) => row.textContent.trim())`);
    assert.deepEqual(await labels(), ['Part Two', 'Beta']);
    await search.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
    assert.ok((await labels()).includes('Part One'));
  });

  await t.test('deleting a folder deletes its documents and selects the first folder', async () => {
    const partTwo = await idOf(driver, 'Part Two');
    const row = await binderRow(driver, partTwo);
    await driver.actions({ async: true }).move({ origin: row }).perform();
    await row.findElement(By.css('.binder-delete-button')).click();
    assert.equal(await driver.findElement(By.id('delete-item-name')).getText(), '\u201cPart Two\u201d');
    await driver.findElement(By.xpath('//div[@id="delete-modal"]//button[normalize-space(.)="Delete"]')).click();
    assert.deepEqual((await outline(driver)).slice(4), [['Part One', []]]);
    assert.equal(await evaluate(driver, 'getSceneItems().length'), 0);
    // The sections come first in this book's list; the folder is still chosen.
    assert.equal(await evaluate(driver, 'findItemById(activeItemId).title'), 'Part One');
    assert.equal(await evaluate(driver, `document.getElementById('delete-modal').classList.contains('hidden')`), true);
    await waitForSaved(driver);
  });

  await t.test('a folder name typed at once after "Add folder" names that folder', async () => {
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    const open = `[activeItemId, findItemById(activeItemId).title, findItemById(activeItemId).content,
      document.getElementById('primary-editor').innerHTML]`;
    const before = await evaluate(driver, open);
    await chooseFromAddMenu(driver, 'Add folder');
    await driver.actions({ async: true }).sendKeys('Drafts 2', Key.ENTER).perform();
    await waitForSaved(driver);
    assert.deepEqual((await outline(driver)).slice(4), [['Part One', ['New Document']], ['Drafts 2', []]]);
    assert.deepEqual(await evaluate(driver, open), before, 'the open document is unchanged');
  });

  await t.test('a folder renamed "Notes" stays a folder after a note is added and a restart', async () => {
    // The folder stands before the sections, as in a book saved before they existed.
    await buildFolder(driver, 'Drafts', [{ title: 'Chapter' }]);
    const row = await binderRow(driver, 'f-e2e');
    await driver.actions({ async: true }).move({ origin: row }).perform();
    await row.findElement(By.css('.binder-rename-button')).click();
    await driver.wait(async () => evaluate(driver, `document.activeElement && document.activeElement.getAttribute('aria-label') === 'Folder name'`), 15000);
    await (await renameInput(driver)).sendKeys('Notes', Key.ENTER);
    await chooseFromAddMenu(driver, 'Add note');
    await waitForSaved(driver);

    current = await restart(current);
    driver = current.driver;
    const shown = await evaluate(driver, `(() => {
      const labels = (selector) => [...document.querySelectorAll(selector)].map((row) => row.textContent.trim());
      return { manuscript: labels('#binder-tree .binder-row'), sections: labels('#binder-reference-tree .binder-section-title, #binder-reference-tree .binder-row') };
    })()`);
    assert.deepEqual(shown, {
      manuscript: ['Notes', 'Chapter'],
      sections: ['Character', 'Untitled document', 'Location', 'New Location', 'Notes', 'New Note', 'Research'],
    });
    const stored = await evaluate(driver, `manuscriptData.items.map((item) => [item.id === 'f-e2e' ? item.id : item.title, item.rootSection ?? null, item.children.map((child) => child.title)])`);
    assert.deepEqual(stored.filter(([, key]) => key === null || key === 'notes'), [['f-e2e', null, ['Chapter']], ['Notes', 'notes', ['New Note']]]);
  });
});

// A book written by an earlier build: a reference and a document each carry a
// section key and hold references, which the binder never opens. The carriers
// stay where they were.
test('references held by a reference or a document carrying a section key show in the section', async (t) => {
  const dirs = makeDirs();
  const ref = (id, type, title, extra = {}) => ({ id, type: 'reference', referenceType: type, title, content: '<p>' + title + '</p>', ...extra });
  const manuscript = {
    title: 'Old Device',
    items: [
      { id: 'f-1', type: 'folder', title: 'Act I', expanded: true, content: '', children: [{ id: 's-1', type: 'scene', title: 'Opening', status: 'To Do', content: '<p>Night.</p>' }] },
      ref('r-character-1', 'character', 'Character', { rootSection: 'character', children: [ref('r-character-2', 'character', 'Mara'), ref('r-character-3', 'character', 'Stranger')] }),
      { id: 's-9', type: 'scene', title: 'Notes', status: 'To Do', content: '<p>Ideas.</p>', rootSection: 'notes', children: [ref('r-notes-1', 'notes', 'Fog')] },
    ],
  };
  mkdirSync(booksDir(dirs), { recursive: true });
  const book = { id: 'book-1765000000000', title: 'Old Device', modifiedAt: 1765000000000, manuscript };
  writeFileSync(join(booksDir(dirs), book.id + '.qbk'), sealed(JSON.stringify({ book, settings: {} })));
  let current = await launchApp({ dirs });
  t.after(() => closeApp(current, removeDirs));

  const binder = () => evaluate(current.driver, `(() => {
    const labels = (selector) => [...document.querySelectorAll(selector)].map((row) => row.textContent.trim());
    return { manuscript: labels('#binder-tree .binder-row'), sections: labels('#binder-reference-tree .binder-section-title, #binder-reference-tree .binder-row') };
  })()`);
  const expected = {
    manuscript: ['Act I', 'Opening', 'Character', 'Unfiled Documents', 'Notes'],
    sections: ['Character', 'Mara', 'Stranger', 'Location', 'Notes', 'Fog', 'Research'],
  };

  await t.test('the binder shows them in the section and they open', async () => {
    const { driver } = current;
    await waitForLibrary(driver);
    await driver.findElement(By.css('#book-library-grid button[aria-label="Open Old Device"]')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 10000);
    assert.deepEqual(await binder(), expected);
    await (await binderRow(driver, 'r-character-3')).click();
    const body = await driver.findElement(By.id('primary-editor'));
    await driver.wait(async () => (await body.getText()) === 'Stranger', 5000, 'the reference did not open');
    await body.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(' at the pier').perform();
    await waitForSaved(driver);
  });

  await t.test('after a restart the stored book holds them in the section', async () => {
    current = await restart(current);
    assert.deepEqual(await binder(), expected);
    const { value } = await current.invoke('load_books', { passphrase: null });
    const items = JSON.parse(value[0]).book.manuscript.items;
    const children = (key) => items.find((item) => item.rootSection === key).children.map((child) => [child.id, child.title]);
    assert.deepEqual(children('character'), [['r-character-2', 'Mara'], ['r-character-3', 'Stranger']]);
    assert.deepEqual(children('notes'), [['r-notes-1', 'Fog']]);
    assert.equal(items.find((item) => item.rootSection === 'character').children[1].content, '<p>Stranger at the pier</p>');
    assert.deepEqual(items.filter((item) => item.type !== 'folder').map((item) => item.id), ['r-character-1'], 'the former carrier stays where it was');
  });
});
