// Typing macros and mentions through the real program: expansions on the
// body and the split pane, the web view's undo after an expansion, the
// suggestion list's keys, placement and literal text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { closeApp, createBook, evaluate, sleep, waitForSaved } from './helpers.mjs';
import { layOutBook, placeCaret, savesShown, storedContent, textOf, type, watchSaveIndicator } from './aids-steps.mjs';

const NBSP = '\u00a0';

async function setBody(driver, id, html) {
  await driver.executeScript(`const item = findItemById(arguments[0]); item.content = arguments[1]; selectItem(arguments[0]);`, id, html);
}

function overlayOptions(driver) {
  return evaluate(driver, `(() => { const overlay = document.getElementById('character-mention-overlay');
    return overlay.classList.contains('is-open')
      ? [...overlay.querySelectorAll('.character-mention-option')].map((option) => option.textContent) : null; })()`);
}

function activeOption(driver) {
  return evaluate(driver, `document.querySelector('.character-mention-option[aria-selected="true"]')?.textContent ?? null`);
}

test('typing macros and mentions', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Aids Book');
  await layOutBook(driver, {
    scenes: [
      { id: 'one', title: 'One', content: '<p>Start</p>' },
      { id: 'two', title: 'Two', content: '<p>Pane</p>' },
    ],
    characters: ['Bob', 'Ann Lee'],
  });
  await driver.executeScript(`textMacros = [{ abbreviation: 'sig', text: 'Best, Ann' }, { abbreviation: 'sign', text: '<b>x</b>' }]`);
  await waitForSaved(driver);

  await t.test('macros on the body and the pane', async () => {
    await driver.executeScript(`toggleSplitScreen(); document.getElementById('secondary-scene-select').value = 'two'; loadSecondaryScene('two');`);
    const cases = [
      { surface: 'primary-editor', id: 'one', keys: ['--', Key.SPACE], text: `Start\u2014${NBSP}` },
      { surface: 'primary-editor', id: 'one', keys: ['<-', Key.SPACE], text: `Start\u2190${NBSP}` },
      { surface: 'primary-editor', id: 'one', keys: ['<--', Key.SPACE], text: `Start<\u2014${NBSP}` },
      { surface: 'primary-editor', id: 'one', keys: ['...', Key.TAB], text: 'Start\u2026' },
      { surface: 'secondary-editor', id: 'two', keys: ['--', Key.SPACE], text: `Pane\u2014${NBSP}` },
    ];
    for (const { surface, id, keys, text } of cases) {
      await setBody(driver, 'one', '<p>Start</p>');
      await driver.executeScript(`findItemById('two').content = '<p>Pane</p>'; loadSecondaryScene('two');`);
      await waitForSaved(driver);
      await placeCaret(driver, surface);
      await watchSaveIndicator(driver);
      await type(driver, ...keys);
      const label = `${surface} ${keys.join('')}`;
      assert.equal(await textOf(driver, surface), text, label);
      const stored = await storedContent(driver, id);
      assert.equal(stored.replace(/<[^>]+>/g, '').replace(/&nbsp;/g, NBSP).replace(/&lt;/g, '<'), text, `${label}: stored`);
      if (!keys.some((key) => key.includes?.(Key.CONTROL))) {
        assert.ok((await savesShown(driver)).includes('Saving...'), label);
      }
    }
    // Ctrl+Space after "--" expands nothing.
    await setBody(driver, 'one', '<p>Start</p>');
    await placeCaret(driver, 'primary-editor');
    await driver.actions().sendKeys('--').keyDown(Key.CONTROL).sendKeys(Key.SPACE).keyUp(Key.CONTROL).perform();
    assert.match(await textOf(driver, 'primary-editor'), /^Start--\s?$/);
    await driver.executeScript('toggleSplitScreen()');
  });

  await t.test('macros and mentions on the corkboard cards', async () => {
    await driver.executeScript(`selectItem('one'); switchMainView('corkboard');`);
    const synopsis = '[data-scene-synopsis="one"]';
    const title = '[data-scene-title="one"]';
    await placeCaret(driver, synopsis);
    await type(driver, 'Then...', Key.ENTER, 'later');
    assert.equal(await evaluate(driver, `document.querySelector('${synopsis}').value`), 'Then\u2026\nlater');
    assert.equal(await evaluate(driver, `findItemById('one').synopsis`), 'Then\u2026\nlater');
    await type(driver, ' @le');
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee']);
    await type(driver, Key.ENTER);
    assert.equal(await evaluate(driver, `findItemById('one').synopsis`), 'Then\u2026\nlater Ann Lee ');

    await driver.executeScript(`document.querySelector('${title}').value = 'Go'`);
    await placeCaret(driver, title);
    await type(driver, '->', Key.TAB);
    assert.equal(await evaluate(driver, `document.querySelector('${title}').value`), 'Go\u2192');
    assert.equal(await evaluate(driver, `document.activeElement === document.querySelector('${title}')`), true, 'the focus stays');
    assert.equal(await evaluate(driver, `findItemById('one').title`), 'Go\u2192');
    await driver.executeScript(`switchMainView('editor')`);
  });

  await t.test('Enter after "--" at the end of a paragraph: typing goes on the new line; undo brings "--" back', async () => {
    await setBody(driver, 'one', '<p>First words</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, '--', Key.ENTER, 'next');
    const lines = await evaluate(driver, `document.getElementById('primary-editor').innerText.split('\\n').filter(Boolean)`);
    assert.deepEqual(lines, ['First words\u2014', 'next']);

    await setBody(driver, 'one', '<p>Some words</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' more--', Key.SPACE);
    assert.equal(await textOf(driver, 'primary-editor'), `Some words more\u2014${NBSP}`);
    await driver.executeScript(`document.execCommand('undo')`);
    assert.equal(await textOf(driver, 'primary-editor'), 'Some words more--');
    assert.equal(await storedContent(driver, 'one'), '<p>Some words more--</p>');
  });

  await t.test('mentions: characters, keys, insertion and closing', async () => {
    await setBody(driver, 'one', '<p>Hi</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' @');
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee', 'Bob']);
    assert.equal(await evaluate(driver, `document.getElementById('primary-editor').getAttribute('aria-activedescendant')`), 'character-mention-option-0');
    await type(driver, Key.ARROW_UP);
    assert.equal(await activeOption(driver), 'Bob', 'ArrowUp on the first wraps to the last');
    await type(driver, 'le');
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee']);
    // The list sits just below the caret, inside the window.
    const place = await evaluate(driver, `(() => {
      const list = document.getElementById('character-mention-overlay').getBoundingClientRect();
      const caret = getSelection().getRangeAt(0).getBoundingClientRect();
      return { top: list.top - caret.bottom, left: list.left - caret.left, right: list.right <= innerWidth, bottom: list.bottom <= innerHeight };
    })()`);
    assert.deepEqual(place, { top: 6, left: 0, right: true, bottom: true });
    await type(driver, Key.ENTER);
    assert.equal(await overlayOptions(driver), null);
    assert.equal((await textOf(driver, 'primary-editor')).replaceAll(NBSP, ' '), 'Hi Ann Lee ');
    assert.match(await storedContent(driver, 'one'), /^<p>Hi(&nbsp;| )Ann Lee(&nbsp;| )<\/p>$/);
    await type(driver, 'x');
    assert.equal((await textOf(driver, 'primary-editor')).replaceAll(NBSP, ' '), 'Hi Ann Lee x');

    await type(driver, ' @Ann');
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee']);
    await type(driver, ' ');
    assert.equal(await overlayOptions(driver), null, 'a space closes the list');

    await type(driver, '@');
    assert.notEqual(await overlayOptions(driver), null);
    await type(driver, Key.ESCAPE);
    assert.equal(await overlayOptions(driver), null, 'Escape closes');
    await type(driver, 'B');
    assert.deepEqual(await overlayOptions(driver), ['Bob']);
    await driver.actions().move({ origin: await driver.findElement({ id: 'primary-title-input' }) }).press().release().perform();
    assert.equal(await overlayOptions(driver), null, 'a press outside closes');
  });

  await t.test('text macros: "/sig" lists both, Tab inserts the text with no blank', async () => {
    await setBody(driver, 'one', '<p>Regards</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' /sig');
    assert.deepEqual(await overlayOptions(driver), ['/sig \u2014 Best, Ann', '/sign \u2014 <b>x</b>']);
    await type(driver, Key.ARROW_DOWN, Key.TAB);
    assert.equal((await textOf(driver, 'primary-editor')).replace(NBSP, ' '), 'Regards <b>x</b>');
    assert.match(await storedContent(driver, 'one'), /^<p>Regards(&nbsp;| )&lt;b&gt;x&lt;\/b&gt;<\/p>$/);
  });

  await t.test('a list opened in the body is not driven by keys typed in a card', async () => {
    await setBody(driver, 'one', '<p>x</p>');
    await driver.executeScript('renderCorkboard()');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' @');
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee', 'Bob']);
    // Keys arriving at a card field while the list belongs to the body.
    const taken = await driver.executeScript(`const field = document.querySelector('[data-scene-synopsis="one"]');
      return ['ArrowDown', 'Enter', 'Escape'].map((key) => {
        const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
        field.dispatchEvent(event);
        return event.defaultPrevented;
      });`);
    assert.deepEqual(taken, [false, false, false]);
    assert.deepEqual(await overlayOptions(driver), ['Ann Lee', 'Bob']);
    assert.equal(await activeOption(driver), 'Ann Lee');
    assert.equal((await textOf(driver, 'primary-editor')).replace(NBSP, ' '), 'x @');
    await type(driver, Key.ESCAPE);
  });

  await t.test('names with markup show and store literally; screenshots of the list', async () => {
    await driver.executeScript(`section = manuscriptData.items.find((item) => item.rootSection === 'character');
      section.children.push({ id: 'evil', type: 'reference', referenceType: 'character', title: '<img src=x onerror="window.__ran=1">', content: '' });`);
    await setBody(driver, 'one', '<p>Meet</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' @');
    assert.deepEqual(await overlayOptions(driver), ['<img src=x onerror="window.__ran=1">', 'Ann Lee', 'Bob']);
    await sleep(400); // the page's colour transition
    await app.screenshot('mentions-1280-light.png');
    await driver.executeScript(`document.documentElement.classList.add('dark')`);
    await sleep(400); // the page's colour transition
    await app.screenshot('mentions-1280-dark.png');
    await type(driver, Key.ENTER);
    assert.equal((await textOf(driver, 'primary-editor')).replaceAll(NBSP, ' '), 'Meet <img src=x onerror="window.__ran=1"> ');
    assert.equal(await evaluate(driver, 'window.__ran'), null);
    assert.equal(await evaluate(driver, `document.querySelector('#primary-editor img')`), null);

    await driver.manage().window().setRect({ width: 700, height: 800 });
    await setBody(driver, 'one', '<p>Later</p>');
    await placeCaret(driver, 'primary-editor');
    await type(driver, ' @');
    await sleep(400); // the page's colour transition
    await app.screenshot('mentions-700-dark.png');
    await driver.executeScript(`document.documentElement.classList.remove('dark')`);
    await sleep(400); // the page's colour transition
    await app.screenshot('mentions-700-light.png');
    const inside = await evaluate(driver, `(() => { const list = document.getElementById('character-mention-overlay').getBoundingClientRect();
      return list.left >= 8 && list.right <= innerWidth && list.bottom <= innerHeight; })()`);
    assert.equal(inside, true);
    await type(driver, Key.ESCAPE);
  });
});
