// The library screen, the save road and the start-up load through the real
// program, with throwaway XDG directories.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { launchApp, removeDirs, booksDir, waitForStudio } from './harness.mjs';

const LEGACY_FILE = 'quorvel-book.qbk';

async function waitForLibrary(driver) {
  await driver.wait(async () => driver.executeScript(
    `return getComputedStyle(document.getElementById('app-loading')).display === 'none'
        && !document.body.hasAttribute('inert');`), 20000, 'the library did not finish loading');
}

// Resolves once every queued write has settled.
async function drainSaves(driver) {
  await driver.executeAsyncScript('const done = arguments[0]; saveCoordinatorReady.then((queue) => queue.drain()).then(() => done(), () => done());');
}

async function libraryView(driver) {
  return driver.executeScript(`
    const grid = document.getElementById('book-library-grid');
    return {
      home: document.body.classList.contains('home-page'),
      count: document.getElementById('book-library-count').textContent,
      titles: [...grid.querySelectorAll('h3')].map((heading) => heading.textContent),
      panel: grid.querySelector('h3') ? null : grid.textContent,
    };`);
}

// The text as the page holds it (the driver's visible text leaves out
// labels that clip their overflow).
async function textOf(driver, selector) {
  return driver.executeScript('return document.querySelector(arguments[0]).textContent;', selector);
}

async function reloadPage(driver) {
  await driver.navigate().refresh();
  await waitForStudio(driver);
  await waitForLibrary(driver);
}

async function goHome(driver) {
  await driver.findElement(By.id('btn-home')).click();
  await driver.wait(async () => (await libraryView(driver)).home, 15000);
}

async function createBook(driver, title) {
  await driver.findElement(By.css('button[aria-label="New book"]')).click();
  const field = await driver.findElement(By.id('new-book-title'));
  await driver.wait(until.elementIsVisible(field), 15000);
  await field.sendKeys(title);
  await driver.findElement(By.css('#new-book-modal button[type="submit"]')).click();
  await driver.wait(async () => !(await libraryView(driver)).home, 15000, 'the new book did not open');
  await waitForLibrary(driver);
  await drainSaves(driver);
}

async function clickCardButton(driver, label) {
  await driver.findElement(By.css(`#book-library-grid button[aria-label="${label}"]`)).click();
}

function bookFiles(dirs) {
  return readdirSync(booksDir(dirs)).filter((name) => name.endsWith('.qbk')).sort();
}

async function launch(t, options = {}) {
  const app = await launchApp(options);
  t.after(async () => { await app.quit(); });
  await waitForLibrary(app.driver);
  return app;
}

test('first start, books that survive a restart, copying, searching, renaming and deleting', async (t) => {
  const first = await launch(t);
  const { driver, dirs } = first;
  t.after(() => removeDirs(dirs));

  await t.test('the page opens on "Loading library…" and then shows the empty library', async () => {
    const initial = await driver.executeAsyncScript(`
      const done = arguments[0];
      fetch('studio.html').then((response) => response.text()).then((text) => {
        const page = new DOMParser().parseFromString(text, 'text/html');
        const overlay = page.getElementById('app-loading');
        done({ text: page.getElementById('app-loading-text').textContent, hidden: overlay.classList.contains('hidden') });
      }, (error) => done({ error: String(error) }));`);
    assert.deepEqual(initial, { text: 'Loading library…', hidden: false });
    assert.deepEqual(await libraryView(driver), { home: true, count: '0 books', titles: [], panel: 'No books match your search.' });
  });

  let draftId;
  await t.test('a created book is stored encrypted and is there after a close request and a restart', async () => {
    await createBook(driver, 'Draft');
    draftId = await driver.executeScript('return activeBookId;');
    assert.match(draftId, /^book-\d+$/);
    assert.equal(await textOf(driver, '#project-title'), 'Draft');
    assert.equal(await driver.findElement(By.id('save-indicator-text')).getText(), 'Saved');
    const file = join(booksDir(dirs), draftId + '.qbk');
    const stored = readFileSync(file, 'utf8');
    const envelope = JSON.parse(stored);
    assert.deepEqual(Object.keys(envelope).sort(), ['cipher', 'key_version', 'nonce', 'signature']);
    assert.equal(envelope.key_version, 1);
    assert.ok(!stored.includes('Draft'), 'no plaintext title in the file');

    await first.requestClose();
    assert.equal(await first.waitForExit(), 0);
  });

  const app = await launch(t, { dirs });
  const d = app.driver;

  await t.test('the book came back', async () => {
    assert.deepEqual(await libraryView(d), { home: true, count: '1 book', titles: ['Draft'], panel: null });
    const text = await textOf(d, '#book-library-grid article');
    assert.match(text, /Last page/);
    assert.match(text, /No writing yet\./);
    assert.match(text, /0 documents · Edited just now/);
  });

  await t.test('copying three times numbers the copies; search filters by title', async () => {
    for (let round = 0; round < 3; round += 1) {
      await clickCardButton(d, 'Copy Draft');
      await d.wait(async () => !(await libraryView(d)).home, 15000);
      await waitForLibrary(d);
      await drainSaves(d);
      await goHome(d);
    }
    const view = await libraryView(d);
    assert.equal(view.count, '4 books');
    assert.deepEqual([...view.titles].sort(), ['Draft', 'Draft (Copy)', 'Draft (Copy) 2', 'Draft (Copy) 3']);
    assert.equal(bookFiles(dirs).length, 4);

    const search = await d.findElement(By.id('home-search'));
    await search.sendKeys('COPY) 2');
    assert.deepEqual((await libraryView(d)).titles, ['Draft (Copy) 2']);
    await search.clear();
    await search.sendKeys('zzz');
    const none = await libraryView(d);
    assert.equal(none.count, '0 books');
    assert.equal(none.panel, 'No books match your search.');
    await search.clear();
    await d.executeScript('renderBookLibrary()');
    assert.equal((await libraryView(d)).count, '4 books');
  });

  await t.test('renaming in the binder header: blank keeps the old title, Escape cancels, Enter renames', async () => {
    await d.findElement(By.css('#book-library-grid button[aria-label="Open Draft (Copy) 3"]')).click();
    await d.wait(async () => !(await libraryView(d)).home, 15000);
    await waitForLibrary(d);
    const field = await d.findElement(By.id('binder-book-title-input'));
    const title = () => textOf(d, '#binder-book-title');

    await d.findElement(By.id('binder-book-rename')).click();
    await field.sendKeys(Key.BACK_SPACE, '   ', Key.ENTER); // the field opens with its text selected
    assert.equal(await title(), 'Draft (Copy) 3');
    assert.equal(await d.executeScript('return manuscriptData.title;'), 'Draft (Copy) 3');

    await d.findElement(By.id('binder-book-rename')).click();
    await field.sendKeys('Not this', Key.ESCAPE);
    assert.equal(await d.executeScript('return manuscriptData.title;'), 'Draft (Copy) 3');
    assert.equal(await field.isDisplayed(), false);

    await d.findElement(By.id('binder-book-rename')).click();
    await field.sendKeys('  Third Draft ', Key.ENTER);
    await drainSaves(d);
    assert.equal(await d.executeScript('return manuscriptData.title;'), 'Third Draft');
    assert.equal(await textOf(d, '#project-title'), 'Third Draft');
    await goHome(d);
    assert.ok((await libraryView(d)).titles.includes('Third Draft'));
  });

  await t.test('deleting the open book and another book removes their files', async () => {
    const openId = await d.executeScript('return activeBookId;');
    const otherId = await d.executeScript("return books.find((book) => book.title === 'Draft (Copy)').id;");
    await clickCardButton(d, 'Delete Third Draft');
    assert.equal(await textOf(d, '#delete-modal-title'), 'Delete book?');
    assert.equal(await textOf(d, '#delete-item-name'), '“Third Draft”');
    await d.findElement(By.css('#delete-modal button[onclick="confirmDeleteItem()"]')).click();
    await d.wait(async () => !(await d.findElement(By.id('delete-modal')).isDisplayed()), 15000);
    await drainSaves(d);
    assert.equal(await d.executeScript('return activeBookId;'), null);
    assert.ok(!existsSync(join(booksDir(dirs), openId + '.qbk')));

    await clickCardButton(d, 'Delete Draft (Copy)');
    await d.findElement(By.css('#delete-modal button[onclick="confirmDeleteItem()"]')).click();
    await d.wait(async () => !(await d.findElement(By.id('delete-modal')).isDisplayed()), 15000);
    await drainSaves(d);
    assert.ok(!existsSync(join(booksDir(dirs), otherId + '.qbk')));
    const view = await libraryView(d);
    assert.equal(view.count, '2 books');
    assert.deepEqual([...view.titles].sort(), ['Draft', 'Draft (Copy) 2']);
    assert.equal(bookFiles(dirs).length, 2);
  });

  await t.test('offline, a Drive button excludes the book and tells that its Drive copy could not be removed', async () => {
    await clickCardButton(d, 'Remove Draft from Google Drive');
    const status = () => d.executeScript(`return document.getElementById('google-drive-message').textContent;`);
    await d.wait(async () => (await status()) !== 'Cloud backup is disabled for “Draft”.', 15000);
    assert.equal(await status(), 'Cloud backup is disabled for “Draft”, but its Google Drive copy could not be removed: '
      + 'Google Drive deletion could not be completed: Google Drive is not connected');
    // The exclusion is recorded at once; the card keeps offering the removal
    // for when Drive answers.
    const remove = await d.findElement(By.css('#book-library-grid button[aria-label="Remove Draft from Google Drive"]'));
    assert.equal(await remove.isEnabled(), true);
    const excluded = await d.executeAsyncScript(
      "const done = arguments[0]; nativeBridge.invoke('google_drive_excluded_books', {}).then(done, (error) => done(String(error)));");
    assert.equal(excluded.length, 1);
  });
});

test('closing: a pending autosave is written; a failed write keeps the window open', async (t) => {
  const app = await launch(t);
  const { driver, dirs } = app;
  t.after(() => removeDirs(dirs));
  await createBook(driver, 'Closing');

  await t.test('a failed write on close keeps the window open with the alert and "Save failed"', async () => {
    const folder = booksDir(dirs);
    const aside = folder + '.aside';
    renameSync(folder, aside);
    writeFileSync(folder, 'not a folder');
    try {
      await driver.executeScript("manuscriptData.title = 'Unsaved'; scheduleAutosave();");
      await app.requestClose();
      const alert = await driver.wait(until.alertIsPresent(), 10000);
      const text = await alert.getText();
      await alert.accept();
      assert.match(text, /^Could not close safely: .+\. Your book is still open; check storage and retry\.$/);
      assert.equal(app.hasExited(), false);
      await waitForLibrary(driver);
      assert.equal(await driver.executeScript("return document.getElementById('save-indicator-text').textContent;"), 'Save failed');
    } finally {
      rmSync(folder, { force: true });
      renameSync(aside, folder);
    }
  });

  await t.test('a close request while an autosave is pending writes the latest state and exits 0', async () => {
    await driver.executeScript("manuscriptData.title = 'Closed Mid-Type'; scheduleAutosave();");
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
  });

  const again = await launch(t, { dirs });
  await t.test('the latest state is what was stored', async () => {
    assert.deepEqual((await libraryView(again.driver)).titles, ['Closed Mid-Type']);
  });
});

test('loading: records that are not JSON, and the legacy file', async (t) => {
  const app = await launch(t);
  const { driver, dirs } = app;
  t.after(() => removeDirs(dirs));
  const save = async (bookId, text) => {
    const result = await app.invoke('save_book', { bookId, book: text, passphrase: null });
    assert.deepEqual(result, { value: null });
  };
  const legacyPath = () => join(booksDir(dirs), LEGACY_FILE);
  const entry = (id, title) => ({ id, title, manuscript: { title, items: [] }, modifiedAt: 1000 });

  await t.test('a legacy aggregate with an empty list keeps the file and installs nothing', async () => {
    await save('quorvel-book', JSON.stringify({ books: [], activeBookId: null, settings: {} }));
    await reloadPage(driver);
    assert.equal((await libraryView(driver)).count, '0 books');
    assert.ok(existsSync(legacyPath()));
  });

  await t.test('a legacy aggregate with two books migrates both and removes the file', async () => {
    await save('quorvel-book', JSON.stringify({ books: [entry('book-1', 'Alpha'), entry('book-2', 'Beta')], activeBookId: 'book-2', settings: { theme: 'warm-light' } }));
    await reloadPage(driver);
    await drainSaves(driver);
    assert.deepEqual([...(await libraryView(driver)).titles].sort(), ['Alpha', 'Beta']);
    assert.ok(!existsSync(legacyPath()));
    assert.deepEqual(bookFiles(dirs), ['book-1.qbk', 'book-2.qbk']);
  });

  await t.test('a bare legacy manuscript becomes one book titled by it', async () => {
    for (const id of ['book-1', 'book-2']) assert.deepEqual(await app.invoke('delete_book', { bookId: id }), { value: null });
    await save('quorvel-book', JSON.stringify({ title: 'Old Novel', items: [{ id: 's-1', type: 'scene', title: 'Opening', content: 'It began.' }] }));
    await reloadPage(driver);
    await drainSaves(driver);
    assert.deepEqual((await libraryView(driver)).titles, ['Old Novel']);
    assert.ok(!existsSync(legacyPath()));
    const text = await textOf(driver, '#book-library-grid article');
    assert.match(text, /Opening/);
    assert.match(text, /It began\./);
    assert.match(text, /1 document ·/);
  });

  await t.test('a record that is not JSON makes the start report the parser’s text', async () => {
    await save('book-9', '{not json');
    await reloadPage(driver);
    const parserText = await driver.executeScript("try { JSON.parse('{not json'); } catch (error) { return error.message; }");
    const view = await libraryView(driver);
    assert.equal(view.count, '0 books');
    assert.equal(view.panel, 'Unable to restore the encrypted library: ' + parserText);
    assert.equal(await driver.executeScript("return document.getElementById('save-indicator-text').textContent;"), 'Save failed');
  });
});

test('the binder width survives a restart; unusable stored widths leave 256 px', async (t) => {
  const app = await launch(t, { width: 1280, height: 800 });
  const { driver, dirs } = app;
  t.after(() => removeDirs(dirs));
  await createBook(driver, 'Wide');
  const sidebarWidth = (d) => d.executeScript("return Math.round(document.getElementById('sidebar').getBoundingClientRect().width);");

  await t.test('arrow keys on the handle resize and store the width', async () => {
    assert.equal(await sidebarWidth(driver), 256);
    const handle = await driver.findElement(By.id('sidebar-resize-handle'));
    await driver.executeScript('arguments[0].focus()', handle);
    await handle.sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    // The pane animates towards its new width; the handle reports the target.
    assert.equal(await driver.executeScript("return document.getElementById('sidebar').style.width;"), '288px');
    assert.equal(await handle.getAttribute('aria-valuenow'), '288');
    assert.equal(await driver.executeScript("return localStorage.getItem('quorvel-sidebar-width');"), '288');
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
  });

  const again = await launch(t, { dirs, width: 1280, height: 800 });
  await t.test('the stored width is applied at the next start', async () => {
    const d = again.driver;
    await d.findElement(By.css('#book-library-grid button[aria-label="Open Wide"]')).click();
    await d.wait(async () => !(await libraryView(d)).home, 15000);
    assert.equal(await sidebarWidth(d), 288);
  });

  await t.test('a stored "0" or "abc" leaves 256 px and is not rewritten', async () => {
    const d = again.driver;
    for (const stored of ['0', 'abc']) {
      await d.executeScript('localStorage.setItem(arguments[0], arguments[1]);', 'quorvel-sidebar-width', stored);
      await reloadPage(d);
      await d.findElement(By.css('#book-library-grid button[aria-label="Open Wide"]')).click();
      await d.wait(async () => !(await libraryView(d)).home, 15000);
      assert.equal(await sidebarWidth(d), 256, stored);
      assert.equal(await d.executeScript("return localStorage.getItem('quorvel-sidebar-width');"), stored);
    }
  });
});
