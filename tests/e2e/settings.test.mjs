// Themes, stored typography and writing macros through the real program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { launchApp, removeDirs, booksDir, waitForStudio } from './harness.mjs';
import { CONTRAST, createBook, evaluate, waitForLibrary, waitForSaved } from './helpers.mjs';

async function drainSaves(driver) {
  await driver.executeAsyncScript('const done = arguments[0]; saveCoordinatorReady.then((queue) => queue.drain()).then(() => done(), () => done());');
}

async function restart(app, options = {}) {
  await app.quit();
  const next = await launchApp({ dirs: app.dirs, ...options });
  await waitForLibrary(next.driver);
  return next;
}

function bookFiles(dirs) {
  const folder = booksDir(dirs);
  return Object.fromEntries(readdirSync(folder).sort().map((name) => [name, readFileSync(join(folder, name))]));
}

async function storedRecords(app) {
  const { value } = await app.invoke('load_books', { passphrase: null });
  return value.map((text) => JSON.parse(text));
}

async function chooseTheme(driver, label) {
  await driver.findElement(By.css('.settings-theme-select .custom-select-trigger')).click();
  const option = await driver.wait(until.elementLocated(By.xpath(
    `//div[contains(@class, "custom-select-overlay")]//button[normalize-space(.)=${JSON.stringify(label)}]`)), 5000);
  await option.click();
}

async function addMacro(driver, abbreviation, text) {
  const field = await driver.findElement(By.id('macro-abbreviation-input'));
  await field.clear();
  await field.sendKeys(abbreviation);
  const body = await driver.findElement(By.id('macro-text-input'));
  await body.clear();
  await body.sendKeys(text);
  await driver.findElement(By.id('macro-submit-button')).click();
  return driver.findElement(By.id('macro-settings-message')).getText();
}

const macroRows = (driver) => evaluate(driver,
  `[...document.querySelectorAll('#macro-settings-list .macro-settings-abbreviation')].map((el) => el.textContent)`);

test('a dark theme and writing macros are kept with the book and after a restart', async () => {
  let app = await launchApp({ width: 1280, height: 860 });
  try {
    const { driver } = app;
    await createBook(driver, 'Settings Book');
    await drainSaves(driver);

    await driver.findElement(By.css('#top-nav button[aria-label="Settings"]')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('view-settings'))), 5000);
    await chooseTheme(driver, 'Obsidian & Neon Slate — Dark');
    assert.equal(await evaluate(driver, `document.documentElement.classList.contains('dark')`), true);
    // The body's colours fade over 200 ms.
    await driver.wait(async () => (await evaluate(driver, `getComputedStyle(document.body).backgroundColor`)) === 'rgb(15, 23, 42)', 3000, 'the palette background');
    await drainSaves(driver);
    assert.equal((await storedRecords(app))[0].settings.theme, 'obsidian-dark');

    await driver.findElement(By.id('settings-macros-tab')).click();
    assert.equal(await addMacro(driver, '/sig', 'Best wishes'), '/sig added.');
    assert.equal(await addMacro(driver, 'sig', 'Again'), '/sig already exists.');
    assert.equal(await addMacro(driver, 'my sig', 'x'), 'Use letters, numbers, hyphens, or underscores in the abbreviation.');
    assert.equal(await addMacro(driver, 'addr', '1 Road'), '/addr added.');
    assert.equal(await addMacro(driver, 'img', '<img src=x onerror="window.__ran = 1">'), '/img added.');
    assert.deepEqual(await macroRows(driver), ['/addr', '/img', '/sig']);
    assert.equal(await evaluate(driver, `document.querySelector('#macro-settings-list img')`), null);
    assert.equal(await evaluate(driver, `window.__ran === undefined`), true);
    await driver.findElement(By.css('button[aria-label="Edit /addr macro"]')).click();
    assert.equal(await driver.findElement(By.id('macro-submit-button')).getText(), 'Save changes');
    assert.equal(await addMacro(driver, 'zip', '12345'), '/zip updated.');
    await driver.findElement(By.css('button[aria-label="Delete /img macro"]')).click();
    assert.equal(await driver.findElement(By.id('macro-settings-message')).getText(), '/img deleted.');
    assert.deepEqual(await macroRows(driver), ['/sig', '/zip']);
    await drainSaves(driver);
    assert.deepEqual((await storedRecords(app))[0].settings.macros, [
      { abbreviation: 'sig', text: 'Best wishes' },
      { abbreviation: 'zip', text: '12345' },
    ]);

    // The tab and the return view are remembered while the page lives.
    await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
    assert.equal(await evaluate(driver, `activeView`), 'editor');
    assert.equal(await evaluate(driver, `!document.getElementById('view-editor').classList.contains('hidden')`), true);
    await driver.findElement(By.id('btn-home')).click();
    await driver.findElement(By.css('#view-home button[aria-label="Open settings"]')).click();
    assert.equal(await evaluate(driver, `document.getElementById('settings-macros-tab').getAttribute('aria-selected')`), 'true');

    // A reload of the library while an edit is pending resets the form.
    await driver.findElement(By.css('button[aria-label="Edit /zip macro"]')).click();
    await evaluate(driver, `restoreLibraryFromFolder(nativeBridge.invoke).then(() => true)`);
    await driver.wait(async () => (await driver.findElement(By.id('macro-submit-button')).getText()) === 'Add macro', 5000);
    assert.equal(await driver.findElement(By.id('macro-abbreviation-input')).getAttribute('value'), '');
    await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
    assert.equal(await evaluate(driver, `document.body.classList.contains('home-page')`), true);

    app = await restart(app, { width: 1280, height: 860 });
    const next = app.driver;
    assert.equal(await evaluate(next, `document.documentElement.classList.contains('dark')`), true);
    assert.equal(await evaluate(next, `getCurrentTheme()`), 'obsidian-dark');
    assert.deepEqual(await evaluate(next, `textMacros`), [
      { abbreviation: 'sig', text: 'Best wishes' },
      { abbreviation: 'zip', text: '12345' },
    ]);
    await next.findElement(By.css('#view-home button[aria-label="Open settings"]')).click();
    assert.equal(await evaluate(next, `document.getElementById('settings-appearance-tab').getAttribute('aria-selected')`), 'true');
    assert.equal(await evaluate(next, `document.getElementById('theme-select').value`), 'obsidian-dark');
  } finally {
    await app.quit();
    removeDirs(app.dirs);
  }
});

test('stored typography styles the editors; hostile stored values give the defaults and load nothing', async () => {
  const requests = [];
  const listener = createServer((request, response) => { requests.push(request.url); response.end(); });
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  const spy = `http://127.0.0.1:${listener.address().port}`;
  const app = await launchApp({ width: 1280, height: 860 });
  try {
    const { driver } = app;
    await waitForLibrary(driver);
    const scene = (id, titleFormatting) => ({ id, type: 'scene', title: 'Scene ' + id, content: '<p>Text</p>', titleFormatting });
    const record = (id, modifiedAt, settings, titleFormatting) => JSON.stringify({
      book: {
        id, title: 'Book ' + id, modifiedAt,
        manuscript: { title: 'Book ' + id, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [scene('s-1', titleFormatting), scene('s-2')] }] },
      },
      settings,
    });
    const save = (id, text) => app.invoke('save_book', { bookId: id, book: text, passphrase: null });
    await save('book-1', record('book-1', 1000, { typography: { bodyFont: 'Lato', bodySize: '24px', titleFont: 'Zeyada' }, theme: 'default-light', macros: [] }));
    await driver.navigate().refresh();
    await waitForStudio(driver);
    await waitForLibrary(driver);
    await driver.findElement(By.css('button[aria-label="Open Book book-1"]')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 5000);
    const styles = () => evaluate(driver, `(() => {
      const css = (id) => getComputedStyle(document.getElementById(id));
      return {
        body: [css('primary-editor').fontFamily, css('primary-editor').fontSize],
        secondary: [css('secondary-editor').fontFamily, css('secondary-editor').fontSize],
        title: [css('primary-title-input').fontFamily, css('primary-title-input').fontSize],
        toolbar: [document.getElementById('toolbar-font-family').value, document.getElementById('toolbar-font-size').value],
        theme: getCurrentTheme(),
      };
    })()`);
    const styled = await styles();
    assert.match(styled.body[0], /^"?Lato"?, sans-serif$/);
    assert.equal(styled.body[1], '24px');
    assert.match(styled.secondary[0], /^"?Lato"?, sans-serif$/);
    assert.equal(styled.secondary[1], '24px');
    assert.match(styled.title[0], /^"?Merriweather"?, serif$/);
    assert.equal(styled.title[1], '28px');
    assert.deepEqual(styled.toolbar, ['Lato', '24px']);
    assert.equal(styled.theme, 'default-light');

    const hostile = {
      typography: { bodyFont: `Lato'; background-image: url(${spy}/font)`, bodySize: `url(${spy}/size)` },
      theme: 'warm-light x',
      macros: [],
    };
    await save('book-2', record('book-2', 2000, hostile, {
      cssText: `background-image: url(${spy}/css)`,
      backgroundImage: `url(${spy}/background)`,
      fontFamily: `url(${spy}/family)`,
    }));
    await driver.navigate().refresh();
    await waitForStudio(driver);
    await waitForLibrary(driver);
    await driver.findElement(By.css('button[aria-label="Open Book book-2"]')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 5000);
    const defaults = await styles();
    assert.match(defaults.body[0], /^"?Roboto"?, sans-serif$/);
    assert.equal(defaults.body[1], '18px');
    assert.deepEqual(defaults.toolbar, ['Roboto', '18px']);
    assert.equal(defaults.theme, 'warm-light');
    assert.equal(await evaluate(driver, `document.getElementById('primary-title-input').style.backgroundImage`), '');

    // Opening the settings and selecting items writes nothing.
    await drainSaves(driver);
    const before = bookFiles(app.dirs);
    await driver.findElement(By.css('#top-nav button[aria-label="Settings"]')).click();
    await driver.findElement(By.id('settings-sync-tab')).click();
    await driver.findElement(By.id('settings-macros-tab')).click();
    await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
    for (const id of ['s-2', 's-1', 's-2']) {
      await driver.findElement(By.css(`[data-binder-item-id="${id}"]`)).click();
    }
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await drainSaves(driver);
    assert.deepEqual(bookFiles(app.dirs), before);
    assert.deepEqual(requests, []);
  } finally {
    await app.quit();
    removeDirs(app.dirs);
    listener.close();
  }
});

const THEMES = [
  ['default-light', 'Default Light'], ['default-dark', 'Default Dark'], ['warm-light', 'Warm Ivory Paper'],
  ['midnight-dark', 'Midnight Ink — Dark'], ['forest-light', 'Misty Forest'], ['spruce-dark', 'Deep Spruce — Dark'],
  ['parchment-light', 'Vintage Parchment'], ['obsidian-dark', 'Obsidian & Neon Slate — Dark'],
];

test('every theme keeps text at 4.5:1 and icon-only controls, pressed ones included, at 3:1', async () => {
  const app = await launchApp({ width: 1280, height: 860 });
  try {
    const { driver } = app;
    await createBook(driver, 'Contrast Book');
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    await driver.executeScript('cancelBinderFolderRename()');
    await driver.executeScript(CONTRAST);
    // A connected account shows its badge in the Sync tab.
    await driver.executeScript(`googleDriveConnected = true; googleDriveAccountEmail = 'writer@example.com'; updateGoogleDriveUI();`);
    // The document's alignment is pressed in the toolbar; so is the split screen.
    await driver.findElement(By.id('btn-split-screen')).click();
    const measure = (checks) => evaluate(driver, `Object.fromEntries(${JSON.stringify(checks)}.map(([name, selector, colored]) => {
      const element = document.querySelector(selector);
      return [name, element && element.getClientRects().length > 0
        ? contrastOf(element, colored ? element.querySelector(colored) : element) : 'not shown'];
    }))`);
    const failures = [];
    const expect = (theme, ratios, minimum) => {
      for (const [name, ratio] of Object.entries(ratios)) {
        if (!(ratio >= minimum)) failures.push(`${theme} ${name}: ${ratio}`);
      }
    };
    for (const [theme, label] of THEMES) {
      await driver.findElement(By.css('#top-nav button[aria-label="Settings"]')).click();
      await driver.findElement(By.id('settings-appearance-tab')).click();
      await chooseTheme(driver, label);
      await driver.wait(async () => (await evaluate(driver, 'getCurrentTheme()')) === theme, 3000);
      await driver.findElement(By.id('settings-sync-tab')).click();
      await driver.sleep(400); // the colours fade over 200 ms
      expect(theme, await measure([['settings text', '#settings-sync-panel p'], ['account badge', '#google-drive-account span']]), 4.5);
      await driver.findElement(By.id('settings-macros-tab')).click();
      expect(theme, await measure([['Add macro', '#macro-submit-button']]), 4.5);
      await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
      await driver.actions({ async: true }).move({ origin: await driver.findElement(By.id('primary-editor')) }).perform();
      await driver.sleep(400);
      expect(theme, await measure([
        ['body text', 'body'], ['Export', '#compile-export-button'], ['kind badge', '#inspector-type'],
        ['selected binder row', '.binder-selected-item .binder-label'],
        ['binder row', '.binder-row:not(.binder-selected-item) .binder-label'],
      ]), 4.5);
      expect(theme, await measure([['pressed split screen', '#btn-split-screen', 'svg'], ['pressed alignment', '.toolbar-format-button.is-active', 'svg']]), 3);
      await app.screenshot(`theme-${theme}.png`);
    }
    assert.deepEqual(failures, []);
  } finally {
    await app.quit();
    removeDirs(app.dirs);
  }
});

test('every theme keeps the dialogs readable: text at 4.5:1, icon-only controls at 3:1', async () => {
  const app = await launchApp({ width: 1280, height: 860 });
  try {
    const { driver } = app;
    await createBook(driver, 'Dialog Book');
    // A document in a folder gives the export's section list a toggle and moves.
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    await driver.executeScript('cancelBinderFolderRename()');
    await driver.executeScript(CONTRAST);
    const settingsButton = () => driver.findElement(By.css('#top-nav button[aria-label="Settings"]'));
    await settingsButton().click();
    await driver.findElement(By.id('settings-macros-tab')).click();
    assert.equal(await addMacro(driver, 'sig', 'Best wishes'), '/sig added.');

    const failures = [];
    // Each dialog's shortfalls are listed once, however many of its views show them.
    const check = async (theme, dialog, selector, view = dialog) => {
      await app.screenshot(`dialog-${theme}-${view}.png`);
      const found = await evaluate(driver, `readabilityShortfalls(document.querySelector(${JSON.stringify(selector)}))`);
      for (const entry of found) {
        const line = `${theme} ${dialog}: ${entry}`;
        if (!failures.includes(line)) failures.push(line);
      }
    };
    const fade = () => driver.sleep(400); // colours fade over 200 ms
    const clickAndFade = async (locator) => {
      await driver.findElement(locator).click();
      await fade();
    };

    for (const [theme, label] of THEMES) {
      // The settings screen, tab by tab.
      if (!(await evaluate(driver, `document.body.classList.contains('settings-page')`))) await settingsButton().click();
      await clickAndFade(By.id('settings-appearance-tab'));
      await chooseTheme(driver, label);
      await driver.wait(async () => (await evaluate(driver, 'getCurrentTheme()')) === theme, 3000);
      await fade();
      await check(theme, 'settings', '#view-settings', 'settings-appearance');
      await driver.executeScript(`googleDriveConnected = false; googleDriveReconnectRequired = false; updateGoogleDriveUI();`);
      await clickAndFade(By.id('settings-sync-tab'));
      await check(theme, 'settings', '#view-settings', 'settings-sync');
      await driver.executeScript(`googleDriveConnected = true; googleDriveAccountEmail = 'writer@example.com';
        googleDriveReconnectRequired = true; updateGoogleDriveUI('Google Drive sync failed: offline');`);
      await fade();
      await check(theme, 'settings', '#view-settings', 'settings-sync-connected');
      await driver.executeScript('googleDriveReconnectRequired = false; showGoogleDrivePermissionModal()');
      await fade();
      await check(theme, 'drive-permission', '#google-drive-permission-modal');
      await clickAndFade(By.id('google-drive-permission-modal-close'));
      await clickAndFade(By.id('settings-macros-tab'));
      await driver.findElement(By.css('button[aria-label="Edit /sig macro"]')).click();
      await clickAndFade(By.id('macro-submit-button'));
      assert.equal(await driver.findElement(By.id('macro-settings-message')).getText(), '/sig updated.');
      await check(theme, 'settings', '#view-settings', 'settings-macros');
      await driver.findElement(By.css('button[aria-label="Close settings"]')).click();

      // The export dialog, every card in turn, and its status line.
      await driver.findElement(By.id('compile-export-button')).click();
      await driver.wait(until.elementLocated(By.css('dialog.export-dialog[open]')), 10000);
      const cards = await driver.findElements(By.css('dialog.export-dialog .export-nav-button'));
      for (const [index, card] of cards.entries()) {
        await card.click();
        await fade();
        await check(theme, 'export', 'dialog.export-dialog', `export-${index + 1}`);
      }
      await clickAndFade(By.css('dialog.export-dialog .export-save-preset'));
      assert.equal(await evaluate(driver, `document.querySelector('dialog.export-dialog .export-status').textContent`), 'Enter a preset name.');
      await check(theme, 'export', 'dialog.export-dialog', 'export-status');
      await driver.findElement(By.css('dialog.export-dialog .export-footer button[value="cancel"]')).click();
      await driver.wait(async () => evaluate(driver, `!document.querySelector('dialog.export-dialog[open]')`), 5000);

      // The delete confirmation, from a binder row's delete button; the
      // pointer comes in from the editor, so that the row sees it arrive.
      const row = await driver.findElement(By.css('.binder-row'));
      await driver.actions({ async: true }).move({ origin: await driver.findElement(By.id('primary-editor')) })
        .move({ origin: row }).perform();
      await row.findElement(By.css('.binder-delete-button')).click();
      await fade();
      await check(theme, 'delete', '#delete-modal');
      await driver.findElement(By.xpath('//div[@id="delete-modal"]//button[normalize-space(.)="Cancel"]')).click();

      // The new-book dialog and the Drive conflict chooser.
      await driver.executeScript('openNewBookModal()');
      await fade();
      await check(theme, 'new-book', '#new-book-modal');
      await driver.findElement(By.xpath('//div[@id="new-book-modal"]//button[normalize-space(.)="Cancel"]')).click();
      await driver.executeScript(`window.conflictChoice = chooseGoogleDriveConflictVersion('Dialog Book')`);
      await fade();
      await check(theme, 'conflict', '#drive-conflict-modal');
      await driver.findElement(By.id('drive-conflict-remote')).click();
      assert.equal(await driver.executeAsyncScript('window.conflictChoice.then(arguments[0])'), 'remote');
    }
    assert.deepEqual(failures, [], `${failures.length} shortfalls:\n${failures.join('\n')}`);
  } finally {
    await app.quit();
    removeDirs(app.dirs);
  }
});
