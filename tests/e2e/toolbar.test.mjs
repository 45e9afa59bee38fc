// The formatting toolbar through the real program: inline styles on a
// selected word, typography of the title and of a whole document kept per
// document across a restart, the stored block styles, and a folder's
// inert toolbar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import {
  binderRow, buildFolder, chooseOption, closeApp, createBook, evaluate, openPanes, resize, restart, sceneId, setDark, sleep, snapshot, storedItem, waitForSaved,
} from './helpers.mjs';

const BODY_KEYS = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign'];

// Drags across one word of the body with the pointer.
async function selectWordWithPointer(driver, word) {
  const box = await evaluate(driver, `(() => {
    const body = document.getElementById('primary-editor');
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(${JSON.stringify(word)});
      if (at === -1) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + ${word.length});
      const r = range.getBoundingClientRect();
      return { left: r.left, right: r.right, y: (r.top + r.bottom) / 2 };
    }
    return null;
  })()`);
  const y = Math.round(box.y);
  await driver.actions({ async: true })
    .move({ x: Math.round(box.left) + 1, y })
    .press()
    .move({ x: Math.round(box.right) - 1, y, duration: 100 })
    .release()
    .perform();
}

const hasLibraryTypography = (driver) => evaluate(driver, `typeof applyTypographySettings === 'function'`);

const pressedButtons = (driver) => evaluate(driver, `['bold', 'italic', 'underline', 'align-left', 'align-center', 'align-justify']
  .filter((name) => {
    const button = document.getElementById('toolbar-' + name);
    const pressed = button.getAttribute('aria-pressed') === 'true';
    if (pressed !== button.classList.contains('is-active')) throw new Error(name + ': class and aria-pressed disagree');
    return pressed;
  })`);

const toolbarValues = (driver) => evaluate(driver, `['toolbar-font-family', 'toolbar-font-size', 'toolbar-line-height']
  .map((id) => document.getElementById(id).value + ' / ' + document.querySelector('#' + id + ' + .custom-select-trigger .custom-select-label').textContent)`);

test('formatting documents with the toolbar', async (t) => {
  const app = await launchApp({ width: 1280, height: 860 });
  let current = app;
  t.after(() => closeApp(current, removeDirs));
  let { driver } = app;
  await createBook(driver, 'Toolbar Book');
  await buildFolder(driver, 'Part One', [
    { title: 'Alpha', content: '<p>alpha beta gamma</p>' },
    { title: 'Bravo', content: '<p>second document</p>' },
    { title: 'Charlie', content: 'a bare line<p>a paragraph</p>' },
  ]);
  const body = () => driver.findElement(By.id('primary-editor'));

  await t.test('bold, italic and underline on a word selected with the pointer', async () => {
    await selectWordWithPointer(driver, 'beta');
    assert.equal(await evaluate(driver, 'String(getSelection())'), 'beta');
    for (const name of ['bold', 'italic', 'underline']) await driver.findElement(By.id(`toolbar-${name}`)).click();
    const styled = await evaluate(driver, `(() => {
      const node = [...document.querySelectorAll('#primary-editor *')].find((el) => el.textContent === 'beta' && !el.querySelector('*'));
      const style = getComputedStyle(node);
      return [style.fontWeight, style.fontStyle, style.textDecorationLine];
    })()`);
    assert.deepEqual(styled, ['700', 'italic', 'underline']);
    await sleep(600);
    await waitForSaved(driver);
    const stored = (await storedItem(app, sceneId('Alpha'))).content;
    assert.match(stored, /<(b|strong)>|font-weight/);
    assert.match(stored, /<(i|em)>|font-style/);
    assert.match(stored, /<u>|underline/);
    assert.match(stored.replace(/<[^>]*>/g, ''), /^alpha beta gamma$/);
  });

  await t.test('a collapsed caret: Bold and Ctrl+B change nothing and ask for no save', async () => {
    await driver.executeScript(`
      const text = document.querySelector('#primary-editor').lastChild.lastChild;
      const range = document.createRange();
      range.setStart(text, 2);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    const before = await evaluate(driver, `[document.getElementById('primary-editor').innerHTML, latestSaveRequest]`);
    await driver.findElement(By.id('toolbar-bold')).click();
    await body().sendKeys(Key.chord(Key.CONTROL, 'b'));
    await body().sendKeys(Key.chord(Key.CONTROL, 'B'));
    const after = await evaluate(driver, `[document.getElementById('primary-editor').innerHTML, latestSaveRequest, autosaveTimer]`);
    assert.deepEqual(after, [...before, null]);
  });

  await t.test('the title takes Lato then Georgia and keeps its other keys; the body is untouched', async () => {
    const bodyBefore = await evaluate(driver, `[document.getElementById('primary-editor').outerHTML, findItemById(activeItemId).bodyFormatting ?? null]`);
    await driver.findElement(By.id('primary-title-input')).click();
    await chooseOption(driver, 'toolbar-font-size', '32 px');
    await chooseOption(driver, 'toolbar-font-family', 'Lato');
    await chooseOption(driver, 'toolbar-font-family', 'Georgia');
    assert.deepEqual(await evaluate(driver, 'findItemById(activeItemId).titleFormatting'),
      { fontSize: '32px', fontFamily: "'Georgia', sans-serif" });
    assert.equal(await evaluate(driver, `getComputedStyle(document.getElementById('primary-title-input')).fontFamily`), 'Georgia, sans-serif');
    assert.deepEqual(await evaluate(driver, `[document.getElementById('primary-editor').outerHTML, findItemById(activeItemId).bodyFormatting ?? null]`), bodyBefore);
    await sleep(600);
    await waitForSaved(driver);
    assert.deepEqual((await storedItem(app, sceneId('Alpha'))).titleFormatting, { fontSize: '32px', fontFamily: "'Georgia', sans-serif" });
  });

  await t.test('document A gets Lato, 24 px, Double and Center; B keeps the library typography', async (step) => {
    await body().click();
    await chooseOption(driver, 'toolbar-font-family', 'Lato');
    await chooseOption(driver, 'toolbar-font-size', '24 px');
    await chooseOption(driver, 'toolbar-line-height', 'Double');
    await driver.findElement(By.id('toolbar-align-center')).click();
    await driver.wait(async () => (await pressedButtons(driver)).includes('align-center'), 2000);
    assert.deepEqual(await pressedButtons(driver), ['align-center']);
    assert.deepEqual(await toolbarValues(driver), ['Lato / Lato', '24px / 24 px', '2 / Double']);
    for (const width of [1280, 700]) {
      await resize(driver, width);
      for (const dark of [false, true]) {
        await setDark(driver, dark);
        await snapshot(app, `toolbar-${width}-${dark ? 'dark' : 'light'}.png`);
      }
    }
    await setDark(driver, false);
    await resize(driver, 1280);
    await openPanes(driver);
    await sleep(600);
    await waitForSaved(driver);
    const stored = await storedItem(app, sceneId('Alpha'));
    // The last change read the other values back as computed.
    assert.match(stored.bodyFormatting.fontFamily, /^'?Lato'?, sans-serif$/);
    assert.deepEqual([stored.bodyFormatting.fontSize, stored.bodyFormatting.lineHeight, stored.bodyFormatting.textAlign],
      ['24px', '48px', 'center']);

    await (await binderRow(driver, sceneId('Bravo'))).click();
    if (!(await hasLibraryTypography(driver))) return step.skip('the library typography is not built into this program yet');
    const bravo = await evaluate(driver, `(() => { const s = getComputedStyle(document.querySelector('#primary-editor > p'));
      return [s.fontFamily, s.fontSize, s.textAlign]; })()`);
    assert.deepEqual(bravo, ['Roboto, sans-serif', '18px', 'start']);
    assert.deepEqual(await pressedButtons(driver), ['align-left']);
  });

  // Charlie comes first after the restart, so no other document's body
  // style was shown before it.
  await t.test('a bare line before a paragraph: Double then 24 px stores every block alike in pixels', async (step) => {
    current = await restart(app);
    driver = current.driver;
    // Until the library typography resets the body, the document opened at
    // start-up leaves its body style behind.
    if (!(await hasLibraryTypography(driver))) return step.skip('the library typography is not built into this program yet');
    await (await binderRow(driver, sceneId('Charlie'))).click();
    await body().click();
    await chooseOption(driver, 'toolbar-line-height', 'Double');
    await chooseOption(driver, 'toolbar-font-size', '24 px');
    await sleep(600);
    await waitForSaved(driver);
    const stored = await storedItem(current, sceneId('Charlie'));
    assert.match(stored.bodyFormatting.lineHeight, /^36px$/);
    assert.equal(stored.bodyFormatting.fontSize, '24px');
    const blocks = await evaluate(driver, `(() => {
      const holder = document.createElement('div');
      holder.innerHTML = arguments[0];
      return [...holder.childNodes].map((node) => node.nodeType === 1
        ? { tag: node.tagName, text: node.textContent, keys: ${JSON.stringify(BODY_KEYS)}.filter((key) => node.style[key] !== ''), color: node.style.color, lineHeight: node.style.lineHeight }
        : { text: node.textContent });
    })()`.replace('arguments[0]', JSON.stringify(stored.content)));
    assert.deepEqual(blocks.map((block) => [block.tag, block.text]), [['DIV', 'a bare line'], ['P', 'a paragraph']]);
    for (const block of blocks) {
      assert.deepEqual(block.keys, BODY_KEYS, block.text);
      assert.equal(block.color, 'inherit');
      assert.equal(block.lineHeight, '36px');
    }
  });

  await t.test('after a restart A shows its formatting and the toolbar its values; B is unchanged', async () => {
    await (await binderRow(driver, sceneId('Alpha'))).click();
    await body().click();
    await driver.wait(async () => (await pressedButtons(driver)).includes('align-center'), 2000);
    const alpha = await evaluate(driver, `(() => { const s = getComputedStyle(document.querySelector('#primary-editor > p'));
      return [s.fontFamily, s.fontSize, s.lineHeight, s.textAlign]; })()`);
    assert.deepEqual(alpha, ["Lato, sans-serif", '24px', '48px', 'center']);
    assert.deepEqual(await toolbarValues(driver), ['Lato / Lato', '24px / 24 px', '2 / Double']);
    assert.deepEqual(await pressedButtons(driver), ['align-center']);
    const bravo = await storedItem(current, sceneId('Bravo'));
    assert.equal(bravo.bodyFormatting, undefined);
    assert.equal(bravo.content, '<p>second document</p>');
  });

  await t.test('a folder leaves every control disabled and inert', async () => {
    await (await binderRow(driver, 'f-e2e')).click();
    const state = await evaluate(driver, `[...document.querySelectorAll('[data-editor-command]')].map((control) => {
      const trigger = control.tagName === 'SELECT' ? control.parentElement.querySelector('.custom-select-trigger') : null;
      return control.disabled && (!trigger || trigger.disabled);
    })`);
    assert.ok(state.length >= 10 && state.every(Boolean));
    const before = await evaluate(driver, 'latestSaveRequest');
    await driver.actions({ async: true }).move({ origin: await driver.findElement(By.id('toolbar-align-center')) }).click().perform();
    await driver.executeScript(`setEditorAlignment('justify'); setEditorFontSize('12px'); execCmd('bold');`);
    assert.deepEqual(await evaluate(driver, `[latestSaveRequest, autosaveTimer, findItemById('f-e2e').bodyFormatting ?? null]`), [before, null, null]);
  });
});
