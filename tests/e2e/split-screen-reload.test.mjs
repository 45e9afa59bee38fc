// The split pane when its book is read again from disk, through the real
// program: the pane shows the new record's text before it can store
// anything, and closes when its document is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { closeApp, createBook, evaluate, isShown, sleep, storedItem, waitForSaved } from './helpers.mjs';
import { layOutBook, placeCaret, textOf, type } from './aids-steps.mjs';

// Rewrites the open book's file as another copy of it would (the pane's
// document changed or removed there), then reads the library again.
async function replaceBookFile(driver, change) {
  const failure = await driver.executeAsyncScript(`const [change, done] = arguments;
    const entry = JSON.parse(JSON.stringify(books.find((book) => book.id === activeBookId)));
    const draft = entry.manuscript.items.find((item) => item.id === 'draft');
    if (change.content !== undefined) draft.children.find((item) => item.id === 'a').content = change.content;
    if (change.remove) draft.children = draft.children.filter((item) => item.id !== 'a');
    entry.modifiedAt = Date.now();
    nativeBridge.invoke('save_book', { bookId: entry.id, book: JSON.stringify({ book: entry, settings: getLibrarySettings() }), passphrase: null })
      .then(() => restoreLibraryFromFolder(nativeBridge.invoke))
      .then(() => done(null), (error) => done(String(error)));`, change);
  assert.equal(failure, null);
}

async function openPaneOn(driver, id) {
  if (!(await evaluate(driver, 'isSplitScreen'))) await driver.findElement(By.id('btn-split-screen')).click();
  await driver.executeScript(`const select = document.getElementById('secondary-scene-select');
    select.value = arguments[0]; select.dispatchEvent(new Event('change', { bubbles: true }));`, id);
}

test('split pane after its book is read again', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Reload Pane Book');

  // The body on another document, or on the pane's own one.
  for (const bodyOn of ['b', 'a']) {
    await t.test(`a keystroke in the pane after the reload adds to the new text (body on ${bodyOn})`, async () => {
      await layOutBook(driver, {
        scenes: [
          { id: 'b', title: 'Beta', content: '<p>Beta text</p>' },
          { id: 'a', title: 'Alpha', content: '<p>Old pane text</p>' },
        ],
      });
      await driver.executeScript(`selectItem(arguments[0])`, bodyOn);
      await openPaneOn(driver, 'a');
      await waitForSaved(driver);
      await replaceBookFile(driver, { content: '<p>New text from elsewhere</p>' });
      assert.equal(await textOf(driver, 'secondary-editor'), 'New text from elsewhere');
      await placeCaret(driver, 'secondary-editor');
      await type(driver, '!');
      await sleep(700);
      await waitForSaved(driver);
      assert.equal((await storedItem(app, 'a')).content, '<p>New text from elsewhere!</p>');
      assert.equal((await storedItem(app, 'b')).content, '<p>Beta text</p>');
    });
  }

  await t.test('the pane closes when the reload no longer has its document', async () => {
    await layOutBook(driver, {
      scenes: [
        { id: 'b', title: 'Beta', content: '<p>Beta text</p>' },
        { id: 'a', title: 'Alpha', content: '<p>Doomed text</p>' },
      ],
    });
    await openPaneOn(driver, 'a');
    await waitForSaved(driver);
    await replaceBookFile(driver, { remove: true });
    assert.equal(await evaluate(driver, 'isSplitScreen'), false);
    assert.equal(await isShown(driver, 'secondary-editor-container'), false);
    await driver.findElement(By.id('btn-split-screen')).click();
    assert.equal(await evaluate(driver, `document.getElementById('secondary-scene-select').value`), '');
    assert.equal(await textOf(driver, 'secondary-editor'), '');
    await placeCaret(driver, 'secondary-editor');
    await type(driver, 'x');
    await sleep(700);
    await waitForSaved(driver);
    assert.equal(await storedItem(app, 'a'), null);
    assert.equal((await storedItem(app, 'b')).content, '<p>Beta text</p>');
  });
});
