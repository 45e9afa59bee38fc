// The split-screen pane through the real program: the chooser, storing the
// pane's edits, closing and narrowing, the same document in both surfaces
// (open and closed),
// stored markup shown in the pane, a stored table's header words, a rich
// paste into the pane, and a copied book with the same ids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { binderRow, closeApp, createBook, evaluate, isShown, sleep, waitForLibrary, waitForOverlayGone, waitForSaved } from './helpers.mjs';
import { layOutBook, placeCaret, savesShown, storedContent, textOf, type, watchSaveIndicator } from './aids-steps.mjs';

const NBSP = '\u00a0';
// A body from an imported book: a table with a header row.
const TABLE_BODY = '<p>Start</p><table><thead><tr><th>Heading cell</th></tr></thead><tbody><tr><td>Body cell</td></tr></tbody></table>';

async function chooseInPane(driver, id) {
  await driver.executeScript(`const select = document.getElementById('secondary-scene-select');
    select.value = arguments[0]; select.dispatchEvent(new Event('change', { bubbles: true }));`, id);
}

// Copies a table with a header row from a page the writer reads, as a
// selection copied with Ctrl+C.
async function copyRichTable(driver) {
  await driver.executeScript(`const source = document.createElement('div');
    source.id = 'copy-source';
    source.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 100; background: white;';
    source.innerHTML = '<table><thead><tr><th>Name</th><th>Age</th></tr></thead><tbody><tr><td>Ann</td><td>30</td></tr></tbody></table>';
    document.body.append(source);
    getSelection().selectAllChildren(source);`);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
  await driver.executeScript(`document.getElementById('copy-source').remove()`);
}

const wordsOf = (text) => text.split(/\s+/).filter(Boolean);

function chooser(driver) {
  return evaluate(driver, `(() => { const select = document.getElementById('secondary-scene-select');
    return { labels: [...select.options].map((option) => option.textContent), value: select.value }; })()`);
}

test('split screen', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  let current = app;
  t.after(() => closeApp(current, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Split Book');
  await layOutBook(driver, {
    scenes: [
      { id: 'a', title: 'Alpha', content: '<p>Alpha text</p>' },
      { id: 'b', title: 'Beta', content: '<p>Beta text</p>' },
      { id: 'payload', title: 'Payload', content: '<p>Safe</p><script>window.__ran = 1</script><img src="x" onerror="window.__ran = 2">' },
      { id: 'table', title: 'Table', content: TABLE_BODY },
      { id: 'pasted', title: 'Pasted', content: '<p>Start</p>' },
    ],
  });
  await driver.executeScript(`manuscriptData.items[0].children.splice(1, 0, {
    id: 'sub', type: 'folder', title: 'Sub', expanded: true, content: '',
    children: [{ id: 'nested', type: 'scene', title: 'Nested', status: 'To Do', content: '<p>n</p>' }] });
    renderBinderTree(); return saveStateToStorage();`);
  await waitForSaved(driver);

  await t.test('the chooser lists the documents in binder order; the pane stores its edits', async () => {
    await driver.findElement(By.id('btn-split-screen')).click();
    assert.equal(await isShown(driver, 'secondary-editor-container'), true);
    assert.equal(await driver.findElement(By.id('btn-split-screen')).getAttribute('aria-pressed'), 'true');
    assert.deepEqual((await chooser(driver)).labels, ['Select document to compare...', 'Alpha', 'Nested', 'Beta', 'Payload', 'Table', 'Pasted']);
    await chooseInPane(driver, 'b');
    assert.equal(await textOf(driver, 'secondary-title'), 'Beta');
    const words = await driver.findElement(By.id('editor-word-count')).getText();
    await placeCaret(driver, 'secondary-editor');
    await watchSaveIndicator(driver);
    await type(driver, ' more');
    assert.equal(await storedContent(driver, 'b'), '<p>Beta text more</p>');
    assert.ok((await savesShown(driver)).includes('Saving...'));
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), words);
    await app.screenshot('split-screen-1280-light.png');

    await driver.findElement(By.css('#secondary-editor-container button[aria-label="Close split screen"]')).click();
    assert.equal(await isShown(driver, 'secondary-editor-container'), false);
    assert.equal(await driver.findElement(By.id('btn-split-screen')).getAttribute('aria-pressed'), 'false');
    await driver.findElement(By.id('btn-split-screen')).click();
    assert.equal((await chooser(driver)).value, 'b', 'the pane\'s document is preselected');
    assert.equal(await textOf(driver, 'secondary-editor'), 'Beta text more');
    await driver.executeScript(`document.documentElement.classList.add('dark')`);
    await sleep(400); // the page's colour transition
    await app.screenshot('split-screen-1280-dark.png');
    await driver.executeScript(`document.documentElement.classList.remove('dark')`);
  });

  await t.test('stored markup in the pane runs nothing', async () => {
    await chooseInPane(driver, 'payload');
    await sleep(200);
    assert.equal(await textOf(driver, 'secondary-editor'), 'Safe');
    assert.equal(await evaluate(driver, `document.querySelector('#secondary-editor script')`), null);
    assert.equal(await evaluate(driver, 'window.__ran ?? null'), null);
  });

  await t.test('a stored table shows its header words in the body and keeps them after an edit', async () => {
    await driver.executeScript(`selectItem('table')`);
    assert.equal(await textOf(driver, 'primary-editor'), 'StartHeading cellBody cell');
    await placeCaret(driver, 'primary-editor');
    await type(driver, '!');
    assert.equal(await storedContent(driver, 'table'), '<p>Start</p>Heading cellBody cell!');
  });

  let pastedWords = null;
  await t.test('a rich paste into the pane stores the plain text it shows, kept by an edit in the body', async () => {
    await driver.executeScript(`selectItem('pasted')`);
    await chooseInPane(driver, 'pasted');
    await copyRichTable(driver);
    await placeCaret(driver, 'secondary-editor');
    await type(driver, ' ');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
    await driver.wait(async () => (await textOf(driver, 'secondary-editor')).includes('Ann'), 3000, 'nothing was pasted');
    pastedWords = wordsOf(await evaluate(driver, `document.getElementById('secondary-editor').innerText`));
    for (const word of ['Name', 'Age', 'Ann', '30']) assert.ok(pastedWords.includes(word), `the pane shows ${word}: ${pastedWords}`);
    const stored = await storedContent(driver, 'pasted');
    assert.equal(await evaluate(driver, 'sanitizeEditorHtml(arguments[0])', stored), stored, 'nothing stored that showing it removes');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' x');
    assert.deepEqual(wordsOf(await evaluate(driver, `getStoredBodyText(findItemById('pasted').content)`)), [...pastedWords, 'x']);
  });

  await t.test('a folder disables the pane', async () => {
    await driver.executeScript(`selectItem('draft')`);
    assert.equal(await driver.findElement(By.id('secondary-editor')).getAttribute('contenteditable'), 'false');
    await driver.executeScript(`selectItem('a')`);
    assert.equal(await driver.findElement(By.id('secondary-editor')).getAttribute('contenteditable'), 'true');
  });

  await t.test('the same document in both surfaces: the pane takes the typed paragraph only, and a closed pane catches up', async () => {
    const paragraphs = (id) => evaluate(driver, `[...document.getElementById('${id}').children].map((block) => block.textContent.replaceAll('\u00a0', ' '))`);
    await driver.executeScript(`findItemById('nested').content = '<p>First</p><p>Second</p><p>Third</p>'; selectItem('nested');`);
    await chooseInPane(driver, 'nested');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' typed');
    // The pane's first paragraph, as a node: it stays the same while the body
    // types elsewhere.
    await driver.executeScript(`window.__firstInPane = document.getElementById('secondary-editor').children[0];`);
    await type(driver, Key.ENTER, 'Fourth');
    assert.deepEqual(await paragraphs('secondary-editor'), ['First', 'Second', 'Third typed', 'Fourth']);
    assert.equal(await evaluate(driver, `document.getElementById('secondary-editor').children[0] === window.__firstInPane`), true,
      'the untouched paragraph of the pane was drawn again');
    await placeCaret(driver, 'primary-editor', 'First'.length);
    await type(driver, Key.DELETE);
    assert.deepEqual(await paragraphs('secondary-editor'), ['FirstSecond', 'Third typed', 'Fourth']);

    await driver.findElement(By.css('#secondary-editor-container button[aria-label="Close split screen"]')).click();
    const shown = await evaluate(driver, `document.getElementById('secondary-editor').innerHTML`);
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' more');
    assert.equal(await evaluate(driver, `document.getElementById('secondary-editor').innerHTML`), shown, 'the closed pane was drawn');
    await driver.findElement(By.id('btn-split-screen')).click();
    assert.deepEqual(await paragraphs('secondary-editor'), ['FirstSecond', 'Third typed', 'Fourth more']);
    assert.deepEqual(await paragraphs('primary-editor'), ['FirstSecond', 'Third typed', 'Fourth more']);
    await driver.executeScript(`selectItem('a')`);
  });

  await t.test('the first keystroke after the pane or the body comes to the document copies only the typed paragraph', async () => {
    // Each showing starts with the body and the pane on different documents.
    const showings = [
      { name: 'the pane switched to it', body: 'nested', pane: 'a', typed: 'primary-editor', other: 'secondary-editor', key: '!',
        show: () => chooseInPane(driver, 'nested') },
      { name: 'the body switched to it in the binder', body: 'a', pane: 'nested', typed: 'secondary-editor', other: 'primary-editor', key: '?',
        show: () => binderRow(driver, 'nested').click() },
    ];
    for (const { name, body, pane, typed, other, key, show } of showings) {
      await driver.executeScript('selectItem(arguments[0])', body);
      await chooseInPane(driver, pane);
      await show();
      await driver.wait(async () => evaluate(driver, `activeItemId === 'nested' && secondaryItemId === 'nested'`), 3000, name);
      await driver.executeScript(`window.__firstShown = document.getElementById('${other}').children[0];`);
      await placeCaret(driver, typed);
      await type(driver, key);
      const stored = await storedContent(driver, 'nested');
      assert.ok(stored.endsWith(`${key}</p>`), `${name}: ${stored}`);
      assert.equal(await evaluate(driver, `document.getElementById('${other}').innerHTML`),
        await evaluate(driver, 'sanitizeEditorHtml(arguments[0])', stored), name);
      assert.equal(await evaluate(driver, `document.getElementById('${other}').children[0] === window.__firstShown`), true,
        `${name}: the untouched paragraph was drawn again`);
    }
    await driver.executeScript(`selectItem('a')`);
  });

  await t.test('the same document in both surfaces keeps both texts across a restart', async () => {
    await chooseInPane(driver, 'a');
    await placeCaret(driver, 'secondary-editor');
    await type(driver, ' pane');
    assert.equal(await textOf(driver, 'primary-editor'), 'Alpha text pane', 'the body follows the pane');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' body');
    assert.equal((await textOf(driver, 'secondary-editor')).replaceAll(NBSP, ' '), 'Alpha text pane body', 'the pane follows the body');
    await sleep(700);
    await waitForSaved(driver);
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    await app.quit();
    current = await launchApp({ dirs: app.dirs, width: 1280, height: 800 });
    const again = current.driver;
    await waitForLibrary(again);
    await again.executeScript('openBook(books[0].id)');
    await again.wait(async () => evaluate(again, `activeView === 'editor'`), 10000);
    await waitForOverlayGone(again);
    assert.equal((await evaluate(again, `findItemById('a').content`)).replaceAll('&nbsp;', ' '), '<p>Alpha text pane body</p>');
    assert.equal(await evaluate(again, `findItemById('table').content`), '<p>Start</p>Heading cellBody cell!');
    assert.deepEqual(wordsOf(await evaluate(again, `getStoredBodyText(findItemById('pasted').content)`)), [...pastedWords, 'x'],
      'the stored text holds every word the pane showed');
  });

  await t.test('a pane left on a document of another book stores nothing into the copy', async () => {
    const d = current.driver;
    await d.executeScript(`selectItem('b'); toggleSplitScreen();`);
    await chooseInPane(d, 'b');
    await d.executeScript('return copyBookFromLibrary(activeBookId)');
    await d.wait(async () => evaluate(d, `manuscriptData.title !== 'Split Book'`), 5000);
    await waitForOverlayGone(d);
    await waitForSaved(d);
    const before = await evaluate(d, `findItemById('b').content`);
    assert.equal(await isShown(d, 'secondary-editor-container'), true);
    await placeCaret(d, 'secondary-editor');
    await type(d, ' stray');
    assert.equal(await evaluate(d, `findItemById('b').content`), before);
  });

  await t.test('at 1000 px the pane closes and both toggles hide', async () => {
    const d = current.driver;
    assert.equal(await evaluate(d, 'isSplitScreen'), true);
    await d.manage().window().setRect({ width: 1000, height: 800 });
    await d.wait(async () => !(await evaluate(d, 'isSplitScreen')), 5000, 'the pane stayed open');
    assert.equal(await isShown(d, 'secondary-editor-container'), false);
    assert.equal(await isShown(d, 'btn-split-screen'), false);
    await d.executeScript(`document.body.classList.add('focus-mode')`);
    assert.equal(await isShown(d, 'focus-split-control'), false);
    await d.manage().window().setRect({ width: 1280, height: 800 });
    await sleep(300);
    assert.equal(await isShown(d, 'focus-split-control'), true);
    await d.executeScript(`document.body.classList.remove('focus-mode')`);
    assert.equal(await isShown(d, 'btn-split-screen'), true);
  });
});
