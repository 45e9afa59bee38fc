// The split pane's layout with a long document, through the real program:
// the wheel and Ctrl+End scroll only the pane's own area, and every toolbar
// control stays whole and takes a click at its middle while the pane is open;
// screenshots of the pane scrolled to its end, light and dark, wide and narrow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { closeApp, createBook, evaluate, resize, sleep, snapshot, waitForSaved } from './helpers.mjs';
import { layOutBook, placeCaret, storedContent } from './aids-steps.mjs';

const PARAGRAPHS = 150;
const longBody = Array.from({ length: PARAGRAPHS },
  (_, index) => `<p>Paragraph ${index + 1} of the long chapter, with enough words to fill a line of the pane and a little more.</p>`).join('');

// Where the fixed parts of the editor stand: the toolbar's Bold, the pane's
// chooser and its close button.
function fixedParts(driver) {
  return evaluate(driver, `(() => {
    const top = (element) => Math.round(element.getBoundingClientRect().top);
    const pane = document.getElementById('secondary-editor-container');
    return {
      bold: top(document.getElementById('toolbar-bold')),
      chooser: top(pane.querySelector('.custom-select-trigger') || document.getElementById('secondary-scene-select').parentElement),
      close: top(pane.querySelector('button[aria-label="Close split screen"]')),
    };
  })()`);
}

// Every element that scrolled, from the pane's area up to the document, by id
// or class, with its offset.
function scrolledAncestors(driver) {
  return evaluate(driver, `(() => {
    const moved = [];
    for (let node = document.getElementById('secondary-editor').parentElement.parentElement; node; node = node.parentElement) {
      if (node.scrollTop !== 0 || node.scrollLeft !== 0) moved.push((node.id || node.className) + ': ' + node.scrollTop + ',' + node.scrollLeft);
    }
    const page = document.scrollingElement;
    if (page.scrollTop !== 0) moved.push('page: ' + page.scrollTop);
    return moved;
  })()`);
}

function paneScrollTop(driver) {
  return evaluate(driver, `document.getElementById('secondary-editor').parentElement.scrollTop`);
}

// Each visible toolbar control: whether it lies whole inside the window and
// inside the toolbar, and whether the element at its middle is the control.
function toolbarControls(driver) {
  return evaluate(driver, `(() => {
    const toolbar = document.querySelector('#view-editor .editor-toolbar');
    const bar = toolbar.getBoundingClientRect();
    const controls = [...toolbar.querySelectorAll('button, .custom-select-trigger')]
      .filter((control) => control.getClientRects().length > 0 && getComputedStyle(control).visibility !== 'hidden');
    return controls.map((control) => {
      const box = control.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = document.elementFromPoint(x, y);
      return {
        name: control.id || control.getAttribute('title') || control.closest('.custom-select')?.querySelector('select')?.id || control.textContent.trim(),
        inWindow: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
        inToolbar: box.left >= bar.left - 0.5 && box.right <= bar.right + 0.5 && box.top >= bar.top - 0.5 && box.bottom <= bar.bottom + 0.5,
        hit: Boolean(hit) && (hit === control || control.contains(hit)),
        hitName: hit ? (hit.id || hit.className || hit.tagName) : null,
      };
    });
  })()`);
}

test('split pane layout with a long document', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Long Pane Book');
  await layOutBook(driver, {
    scenes: [
      { id: 'short', title: 'Short', content: '<p>A short scene to select.</p>' },
      { id: 'long', title: 'Long', content: longBody },
    ],
  });
  await waitForSaved(driver);
  await driver.findElement(By.id('btn-split-screen')).click();
  await driver.executeScript(`const select = document.getElementById('secondary-scene-select');
    select.value = 'long'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await sleep(200);
  const before = await fixedParts(driver);

  await t.test('at 1280 px with the pane open every toolbar control is whole and takes a click at its middle', async () => {
    const controls = await toolbarControls(driver);
    const names = controls.map((control) => control.name);
    for (const select of ['toolbar-font-family', 'toolbar-font-size', 'toolbar-line-height']) {
      assert.ok(names.includes(select), `${select} is shown: ${names}`);
    }
    assert.deepEqual(controls.filter((control) => !control.inWindow || !control.inToolbar || !control.hit), []);

    // A real click at the middle of Bold with a word selected in the body.
    await driver.executeScript(`const body = document.getElementById('primary-editor');
      body.focus();
      const text = body.querySelector('p').firstChild;
      const range = document.createRange();
      range.setStart(text, 2); range.setEnd(text, 7);
      getSelection().removeAllRanges(); getSelection().addRange(range);`);
    await driver.actions().move({ origin: await driver.findElement(By.id('toolbar-bold')) }).click().perform();
    await driver.wait(async () => /<(b|strong)>short<\/(b|strong)>|font-weight/.test(await storedContent(driver, 'short')), 3000,
      'the click on Bold did not bold the selected word');
  });

  await t.test('the wheel over the pane scrolls only the pane\'s area', async () => {
    const pane = await driver.findElement(By.id('secondary-editor'));
    await driver.actions().scroll(0, 0, 0, 1200, pane).perform();
    await driver.wait(async () => (await paneScrollTop(driver)) > 0, 3000, 'the wheel did not scroll the pane');
    assert.deepEqual(await fixedParts(driver), before);
    assert.deepEqual(await scrolledAncestors(driver), []);
  });

  await t.test('Ctrl+End in the pane brings its end into view and moves nothing else', async () => {
    await placeCaret(driver, 'secondary-editor', 0);
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await sleep(300);
    const end = await evaluate(driver, `(() => {
      const area = document.getElementById('secondary-editor').parentElement;
      const range = getSelection().getRangeAt(0);
      const caret = range.getClientRects()[0] || range.getBoundingClientRect();
      const box = area.getBoundingClientRect();
      return {
        atEnd: getEditorSelectionOffsets(document.getElementById('secondary-editor')).start === document.getElementById('secondary-editor').textContent.length,
        caretShown: caret.top >= box.top - 1 && caret.bottom <= box.bottom + 1,
        scrolledNearEnd: area.scrollTop + area.clientHeight >= area.scrollHeight - 120,
      };
    })()`);
    assert.deepEqual(end, { atEnd: true, caretShown: true, scrolledNearEnd: true });
    assert.deepEqual(await fixedParts(driver), before);
    assert.deepEqual(await scrolledAncestors(driver), []);
    // Leaving for the corkboard and coming back finds the editor where it was.
    await driver.executeScript(`switchMainView('corkboard')`);
    await sleep(100);
    await driver.executeScript(`switchMainView('editor')`);
    await sleep(100);
    assert.deepEqual(await fixedParts(driver), before);
    assert.deepEqual(await scrolledAncestors(driver), []);
  });

  await t.test('screenshots: the long document scrolled to its end at 1280 and 700 px, light and dark', async () => {
    for (const width of [1280, 700]) {
      await resize(driver, width, 800);
      for (const theme of ['warm-light', 'midnight-dark']) {
        await driver.executeScript(`setTheme(arguments[0], false);
          if (arguments[1] >= 1100) {
            if (!isSplitScreen) toggleSplitScreen();
          } else {
            selectItem('long');
          }`, theme, width);
        // Below 768 px the pane is hidden, so the body shows the long document.
        const surface = width >= 1100 ? 'secondary-editor' : 'primary-editor';
        await placeCaret(driver, surface, 0);
        await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
        await sleep(400); // the page's colour transition
        await snapshot(app, `split-${width}-${theme}.png`);
      }
    }
  });
});
