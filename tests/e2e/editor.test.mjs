// The editor surfaces through the real program: the empty book, typing and
// finding the text again after a restart, plain-text paste, target badges and
// the disabled editor of a folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { binderRow, closeApp, createBook, evaluate, isShown, sleep, waitForLibrary, waitForOverlayGone, waitForSaved } from './helpers.mjs';

// Places the caret at the end of the body's last text.
async function caretToBodyEnd(driver) {
  await driver.executeScript(`
    const body = document.getElementById('primary-editor');
    body.focus();
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) last = node;
    const range = document.createRange();
    if (last) range.setStart(last, last.data.length); else range.selectNodeContents(body);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);`);
}

async function addDocument(driver) {
  await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
  await driver.executeScript('cancelBinderFolderRename()');
  return evaluate(driver, 'activeItemId');
}

test('writing in the editor', async (t) => {
  const app = await launchApp();
  let current = app;
  t.after(() => closeApp(current, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Editor Book');

  await t.test('an empty book shows its placeholders and a disabled editor', async () => {
    const title = await driver.findElement(By.id('primary-title-input'));
    assert.equal(await title.getAttribute('placeholder'), 'Add a document or folder first');
    assert.equal(await title.isEnabled(), false);
    assert.equal(await driver.findElement(By.id('primary-editor-empty-message')).getText(), 'Add a document or folder first to begin writing.');
    assert.equal(await driver.findElement(By.id('primary-editor')).getAttribute('contenteditable'), 'false');
    assert.equal(await evaluate(driver, `[...document.querySelectorAll('[data-editor-command]')].every((control) => control.disabled)`), true);
    assert.equal(await evaluate(driver, `document.getElementById('inspector-type').textContent`), 'Book');
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), '0 words');
  });

  await t.test('a folder disables the editor with the folder message', async () => {
    await addDocument(driver);
    const folderId = await evaluate(driver, `manuscriptData.items.find((item) => item.type === 'folder' && !item.rootSection).id`);
    await (await binderRow(driver, folderId)).click();
    assert.equal(await evaluate(driver, 'activeItemId'), folderId);
    assert.equal(await driver.findElement(By.id('primary-editor')).getAttribute('contenteditable'), 'false');
    assert.equal(await driver.findElement(By.id('primary-editor-empty-message')).getText(),
      'Folders organize documents. Rename this folder in the Binder.');
    assert.equal(await driver.findElement(By.id('primary-title-input')).getAttribute('placeholder'), 'Select an item');
    assert.equal(await evaluate(driver, `[...document.querySelectorAll('[data-editor-command]')].every((control) => control.disabled)`), true);
  });

  await t.test('plain-text paste of CR LF and LF lines', async () => {
    const id = await evaluate(driver, 'getSceneItems()[0].id');
    await (await binderRow(driver, id)).click();
    await driver.executeScript(`document.getElementById('primary-editor').innerHTML = '<p>x</p>';`);
    await caretToBodyEnd(driver);
    const result = await driver.executeScript(`
      const data = new DataTransfer();
      data.setData('text/plain', 'first\\r\\nsecond\\nthird');
      data.setData('text/html', '<b style="color:red">formatted</b>');
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.getElementById('primary-editor').dispatchEvent(event);
      return { prevented: event.defaultPrevented, html: document.getElementById('primary-editor').innerHTML };`);
    assert.equal(result.prevented, true);
    assert.equal(result.html, '<p>xfirst<br>second<br>third</p>');
    assert.equal(await evaluate(driver, 'findItemById(activeItemId).content'), '<p>xfirst<br>second<br>third</p>');
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), '3 words');
    assert.equal(await driver.findElement(By.id('save-indicator-text')).getText(), 'Saving...');
    // The caret sits after the third line: typing continues it.
    await driver.findElement(By.id('primary-editor')).sendKeys('!');
    assert.equal(await evaluate(driver, `document.getElementById('primary-editor').textContent`), 'xfirstsecondthird!');
  });

  await t.test('target badges at 499 and 500 words', async () => {
    await driver.executeScript(`
      findItemById(activeItemId).targetWords = 500;
      const words = Array.from({ length: 499 }, (_, index) => 'w' + index).join(' ');
      document.getElementById('primary-editor').innerHTML = '<p>' + words + '</p>';
      document.getElementById('primary-editor').dispatchEvent(new InputEvent('input', { bubbles: true }));`);
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), '499 words');
    assert.equal(await isShown(driver, 'target-word-count-not-reached'), true);
    assert.equal(await isShown(driver, 'target-word-count-reached'), false);
    await caretToBodyEnd(driver);
    await driver.findElement(By.id('primary-editor')).sendKeys(' last');
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), '500 words');
    assert.equal(await isShown(driver, 'target-word-count-reached'), true);
    assert.equal(await isShown(driver, 'target-word-count-not-reached'), false);
  });

  await t.test('the kept per-block counts agree with the rendered text after every kind of edit', async () => {
    const compare = () => evaluate(driver, `(function () {
      const editor = document.getElementById('primary-editor');
      return { kept: getEditorRenderedStatistics(editor), full: getWordStatistics(editor.innerText) };
    })()`);
    const bodies = [
      '<p>alpha beta</p><p>gamma</p><div>delta <b>eps</b></div><div><br></div><p>  </p><div>zeta</div>',
      '<div>one</div><div>two<br>three</div><p></p><p>four</p>',
      '<p> padded </p>\n<p>text</p>',
      'bare text<div>then a block</div>',
      '<p>a &lt;tag&gt; b</p><p>c</p>',
    ];
    const edits = [
      ['typed', ' more words'],
      ['enter', Key.ENTER],
      ['enter then text', Key.ENTER, 'new block'],
      ['two enters', Key.ENTER, Key.ENTER],
      ['backspace across blocks', Key.HOME, Key.BACK_SPACE],
      ['spaces', '   '],
    ];
    for (const body of bodies) {
      await driver.executeScript(`document.getElementById('primary-editor').innerHTML = arguments[0];
        document.getElementById('primary-editor').dispatchEvent(new InputEvent('input', { bubbles: true }));`, body);
      let result = await compare();
      assert.deepEqual(result.kept, result.full, body);
      for (const [label, ...keys] of edits) {
        await caretToBodyEnd(driver);
        await driver.findElement(By.id('primary-editor')).sendKeys(...keys);
        result = await compare();
        assert.deepEqual(result.kept, result.full, `${body} / ${label}`);
        assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), `${result.full.words} words`);
      }
    }
  });

  await t.test('typed title and body survive a restart', async () => {
    const id = await evaluate(driver, 'activeItemId');
    const title = await driver.findElement(By.id('primary-title-input'));
    await driver.executeScript('arguments[0].focus(); arguments[0].select();', title);
    await title.sendKeys('Chapter of Ash');
    await driver.executeScript(`document.getElementById('primary-editor').innerHTML = '<p>Start</p>';`);
    await caretToBodyEnd(driver);
    await driver.findElement(By.id('primary-editor')).sendKeys(' of the persistent words', Key.ENTER, 'Second line');
    assert.equal(await driver.findElement(By.id('save-indicator-text')).getText(), 'Saving...');
    await sleep(700);
    await waitForSaved(driver);
    const content = await evaluate(driver, 'findItemById(activeItemId).content');
    assert.match(content, /Start of the persistent words/);

    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    await app.quit();
    current = await launchApp({ dirs: app.dirs });
    const again = current.driver;
    await waitForLibrary(again);
    await again.executeScript('openBook(books[0].id)');
    await again.wait(async () => evaluate(again, `activeView === 'editor'`), 10000);
    await waitForOverlayGone(again);
    await (await binderRow(again, id)).click();
    assert.equal(await again.findElement(By.id('primary-title-input')).getAttribute('value'), 'Chapter of Ash');
    const text = await evaluate(again, `document.getElementById('primary-editor').textContent`);
    assert.match(text, /Start of the persistent words/);
    assert.match(text, /Second line/);
    assert.match(await evaluate(again, `document.getElementById('binder-tree').textContent`), /Chapter of Ash/);
  });
});

test('a stored body with script payloads runs nothing when shown', async (t) => {
  const app = await launchApp();
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Hostile Book');
  const id = await addDocument(driver);
  await driver.executeScript(`
    window.__ran = [];
    findItemById(arguments[0]).content = '<p>safe</p><img src=x onerror="__ran.push(1)">'
      + '<svg onload="__ran.push(2)"></svg><a href="javascript:__ran.push(3)">link</a>'
      + '<iframe srcdoc="<script>parent.__ran.push(4)</script>"></iframe><script>__ran.push(5)</script>';
    selectItem(arguments[0]);`, id);
  await sleep(500);
  const link = await driver.findElement(By.css('#primary-editor a'));
  await link.click();
  await sleep(200);
  assert.deepEqual(await evaluate(driver, 'window.__ran'), []);
  assert.equal(await evaluate(driver, `document.querySelector('#primary-editor img, #primary-editor svg, #primary-editor iframe, #primary-editor script')`), null);
  assert.match(await evaluate(driver, 'location.href'), /studio\.html$/);
});
