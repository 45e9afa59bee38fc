// The workspace through the real program: a new writer's first steps, the
// panes' defaults by window width, the compact backdrop, focus mode, and
// screenshots to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { closeApp, createBook, evaluate, isShown, sleep } from './helpers.mjs';

async function resize(driver, width) {
  await driver.manage().window().setRect({ width, height: 800 });
  await driver.wait(async () => (await evaluate(driver, 'window.innerWidth')) === width, 15000, `width ${width}`);
  await sleep(300);
}

async function panes(driver) {
  return {
    binder: await isShown(driver, 'sidebar'),
    inspector: await isShown(driver, 'inspector'),
    backdrop: await isShown(driver, 'mobile-pane-backdrop'),
  };
}

// Pane changes follow resize events and clicks; give them a moment under load.
async function expectPanes(driver, expected, message) {
  let actual;
  for (let attempt = 0; attempt < 30; attempt += 1) {
    actual = await panes(driver);
    if (JSON.stringify(actual) === JSON.stringify(expected)) break;
    await sleep(100);
  }
  assert.deepEqual(actual, expected, message);
}

async function setDark(driver, dark) {
  await driver.executeScript(`document.documentElement.classList.toggle('dark', arguments[0]);`, dark);
  await sleep(300);
}

test('panes by window width, backdrop and focus mode', async (t) => {
  const app = await launchApp({ width: 1200, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Layout Book');
  await driver.executeScript(`
    manuscriptData.items.push(...JSON.parse(JSON.stringify(SAMPLE_MANUSCRIPT.items)));
    manuscriptData.items.push(manuscriptData.items.splice(0, 4));
    manuscriptData.items = manuscriptData.items.flat();
    renderBinderTree();
    selectItem('s-1');`);

  await t.test('1200 px shows both panes; 900 px hides the inspector once', async () => {
    await resize(driver, 1200);
    await expectPanes(driver, { binder: true, inspector: true, backdrop: false });
    await resize(driver, 900);
    await expectPanes(driver, { binder: true, inspector: false, backdrop: false });
    await driver.findElement(By.css('#top-nav button[onclick="toggleInspector()"]')).click();
    await resize(driver, 950);
    await expectPanes(driver, { binder: true, inspector: true, backdrop: false }, 'reopened, kept within the band');
  });

  await t.test('700 px: panes become overlays with a backdrop', async () => {
    await resize(driver, 700);
    await expectPanes(driver, { binder: false, inspector: false, backdrop: false });
    await driver.findElement(By.css('#top-nav [data-sidebar-toggle]')).click();
    await expectPanes(driver, { binder: true, inspector: false, backdrop: true });
    assert.equal(await driver.findElement(By.css('#top-nav [data-sidebar-toggle]')).getAttribute('aria-expanded'), 'true');
    await driver.findElement(By.css('#top-nav button[onclick="toggleInspector()"]')).click();
    await expectPanes(driver, { binder: false, inspector: true, backdrop: true }, 'one overlay at a time');
    await driver.executeScript(`document.getElementById('mobile-pane-backdrop').click()`);
    await expectPanes(driver, { binder: false, inspector: false, backdrop: false });
  });

  await t.test('focus mode on and off with Ctrl+Shift+F', async () => {
    await resize(driver, 1280);
    const chord = () => driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await chord();
    assert.equal(await evaluate(driver, `document.body.classList.contains('focus-mode')`), true);
    assert.equal(await isShown(driver, 'top-nav'), false);
    assert.equal(await isShown(driver, 'sidebar'), false);
    assert.equal(await isShown(driver, 'focus-exit-control'), true);
    await chord();
    assert.equal(await evaluate(driver, `document.body.classList.contains('focus-mode')`), false);
    assert.equal(await isShown(driver, 'top-nav'), true);
  });

  await t.test('screenshots at 1280 and 700 px, light and dark', async () => {
    await driver.executeScript(`for (const [id, toggle] of [['inspector', toggleInspector], ['sidebar', toggleSidebar]]) {
      if (document.getElementById(id).classList.contains('hidden')) toggle();
    }`);
    for (const width of [1280, 700]) {
      await resize(driver, width);
      if (width === 700) await driver.executeScript('toggleSidebar()');
      for (const dark of [false, true]) {
        await setDark(driver, dark);
        await app.screenshot(`workspace-${width}-${dark ? 'dark' : 'light'}.png`);
      }
      await setDark(driver, false);
    }
  });

  await t.test('tooltips lie inside the window and above everything; nothing scrolls sideways', async () => {
    const sideways = () => evaluate(driver, `['main-content', 'view-home', 'view-editor']
      .map((id) => document.getElementById(id))
      .filter((element) => element.getClientRects().length > 0 && element.scrollWidth > element.clientWidth)
      .map((element) => element.id)
      .concat(document.documentElement.scrollWidth > innerWidth ? ['document'] : [])`);
    const hoverEach = async (selector, where, width) => {
      for (const control of await driver.findElements(By.css(selector))) {
        if (!(await control.isDisplayed())) continue;
        // A label shows its tooltip only while it is cut off.
        if (await evaluate(driver, `arguments[0].classList.contains('truncation-tooltip')
          && arguments[0].scrollWidth <= arguments[0].clientWidth`, control)) continue;
        const text = await control.getAttribute('data-tooltip');
        await driver.actions({ async: true }).move({ origin: control }).perform();
        await sleep(100);
        const shown = await evaluate(driver, `(() => {
          const tip = document.querySelector('.floating-tooltip');
          if (!tip || tip.hidden) return null;
          const box = tip.getBoundingClientRect();
          // Tooltips let the pointer through; for the check the tip takes it.
          tip.style.pointerEvents = 'auto';
          const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          tip.style.pointerEvents = '';
          return { text: tip.textContent, inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
            topmost: top === tip };
        })()`);
        assert.deepEqual(shown, { text, inside: true, topmost: true }, `${text} at ${where}`);
        assert.deepEqual(await sideways(), [], `${text} shown at ${where}`);
        const id = await control.getAttribute('id');
        if (id === 'google-drive-library-sync' || id === 'btn-home') await app.screenshot(`tooltip-${id}-${width}.png`);
      }
      await driver.actions({ async: true }).move({ x: 5, y: 400 }).perform();
    };
    await driver.executeScript(`if (document.getElementById('sidebar').classList.contains('hidden')) toggleSidebar();`);
    for (const width of [700, 1280]) {
      await resize(driver, width);
      await driver.executeScript('closeMobilePanes()');
      assert.deepEqual(await sideways(), [], `workspace at ${width} px`);
      await hoverEach('#top-nav [data-tooltip]', `the top bar at ${width} px`, width);
      await driver.findElement(By.id('btn-home')).click();
      await driver.wait(async () => evaluate(driver, `activeView === 'home'`), 5000);
      await sleep(200);
      assert.deepEqual(await sideways(), [], `library at ${width} px`);
      await hoverEach('#view-home [data-tooltip]', `the library at ${width} px`, width);
      await driver.executeAsyncScript('const done = arguments[0]; openBook(books[0].id).then(() => done(), () => done());');
      await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 5000);
    }
  });

  await t.test('every visible button of the top bar, the toolbar and the library header has a name', async () => {
    await resize(driver, 1280);
    const unnamed = (selector) => evaluate(driver, `[...document.querySelectorAll(${JSON.stringify(selector)})]
      .filter((button) => button.getClientRects().length > 0)
      .filter((button) => !(button.getAttribute('aria-label') || '').trim() && !button.textContent.trim())
      .map((button) => button.id || button.getAttribute('data-tooltip') || button.outerHTML.slice(0, 80))`);
    assert.deepEqual(await unnamed('#top-nav button, #view-editor .editor-toolbar button'), []);
    await driver.findElement(By.id('btn-home')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'home'`), 5000);
    assert.deepEqual(await unnamed('#view-home button:not(#book-library-grid button)'), []);
  });
});

// Every control on the page is clicked once; the harness fails the test on
// any page error, so a control wired to a missing function shows up here.
test('a new writer creates a book, types, formats and clicks every control without a page error', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'First Book');
  await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
  await driver.executeScript('cancelBinderFolderRename()');
  const body = await driver.findElement(By.id('primary-editor'));
  await body.click();
  await body.sendKeys(Key.END, 'Eleven char', Key.chord(Key.CONTROL, 'b'), 's', Key.chord(Key.CONTROL, 'i'), Key.chord(Key.CONTROL, 'u'), '!');
  await driver.findElement(By.id('primary-title-input')).sendKeys(' one');
  assert.match(await body.getText(), /Eleven char/);

  const clicked = await driver.executeScript(`
    const skipped = ['btn-home', 'compile-export-button'];
    const buttons = [...document.querySelectorAll('#top-nav button, #view-editor button, #view-corkboard button, #inspector button')]
      .filter((button) => !skipped.includes(button.id));
    for (const button of buttons) button.click();
    for (const field of document.querySelectorAll('#inspector input, #inspector textarea, #inspector select, #view-editor select')) {
      field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
    }
    document.getElementById('secondary-editor').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    document.getElementById('secondary-editor').dispatchEvent(new InputEvent('input', { bubbles: true }));
    // The top bar's settings button opened the settings over the workspace.
    closeSettings();
    return buttons.length;`);
  assert.ok(clicked > 10, String(clicked));
  await driver.findElement(By.id('compile-export-button')).click();
  const exportDialog = await driver.wait(until.elementLocated(By.css('dialog.export-dialog[open]')), 10000);
  await exportDialog.sendKeys(Key.ESCAPE);
  await driver.wait(async () => evaluate(driver, `!document.querySelector('dialog.export-dialog')`), 5000);
  await driver.findElement(By.id('btn-home')).click();
  await driver.findElement(By.css('#view-home button[aria-label="Open settings"]')).click();
  await driver.findElement(By.css('#view-settings button[aria-label="Close settings"]')).click();
  await driver.findElement(By.css('#view-home button[aria-label="Sync library with Google Drive"]')).click();
  await driver.findElement(By.css('#book-library-grid .library-card-open')).click();
  await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 10000);
  assert.deepEqual(app.pageErrors(), []);
});
