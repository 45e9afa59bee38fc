// The Drive controls through the real program against the fake Google, with
// the browser stood in for: connecting, library and book syncs, conflicts,
// automatic sync, error display and disconnecting. One profile serves every
// check; the program restarts where a check needs it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs, makeDirs, appConfigDir, booksDir, BUILD_DIR } from './harness.mjs';
import { createBook, evaluate, sleep, waitForLibrary, waitForOverlayGone, waitForSaved } from './helpers.mjs';
import { fakeGoogleEnvironment, fakeGoogleSecrets } from './helpers.mjs';

const PERMISSION_TEXT = 'Google Drive permission is missing. Click “Disconnect,” then sign in again and select the checkbox allowing Quorvel to see, create, and delete its own configuration data in Google Drive.';

const driveName = (title, id) => `${title.trim() || 'Untitled book'}-${id}.qbk`;

test('Drive controls against the fake Google', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const { fake, env } = await fakeGoogleEnvironment(t, dirs.base, ['WebKitWebDriver', 'node', 'mv']);
  const config = appConfigDir(dirs);
  const tokenFile = join(config, 'google-drive-token.json');
  const stateFile = join(config, 'google-drive-sync-state.json');

  let app = await launchApp({ dirs, env, width: 1280, height: 860 });
  t.after(() => app.quit());
  let driver = app.driver;
  await waitForLibrary(driver);
  const programOutput = [];

  const text = (id) => evaluate(driver, `document.getElementById(${JSON.stringify(id)}).textContent`);
  const message = () => text('google-drive-message');
  const autoStatus = () => text('google-drive-auto-sync-status');
  const disabled = (id) => evaluate(driver, `document.getElementById(${JSON.stringify(id)}).disabled`);
  const visible = (id) => evaluate(driver, `(() => {
    const el = document.getElementById(${JSON.stringify(id)});
    return getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0;
  })()`);
  const click = async (id) => driver.findElement(By.id(id)).click();
  const waitFor = (expression, what, ms = 15000) => driver.wait(async () => evaluate(driver, expression), ms, what);
  // The status line is read as text wherever it is, the settings shown or not.
  const waitForMessage = async (expected, ms = 20000) => {
    await driver.wait(async () => (await message()) === expected, ms, `the status line did not read ${expected}`)
      .catch(async (error) => { throw new Error(`${error.message}; it reads ${await message()}`); });
  };
  const openSyncTab = async () => {
    await evaluate(driver, `(openSettings(), setSettingsCategory('sync'), true)`);
  };
  const restart = async () => {
    programOutput.push(app.programLog());
    await app.quit();
    app = await launchApp({ dirs, env, width: 1280, height: 860 });
    driver = app.driver;
    await waitForLibrary(driver);
  };
  const localBytes = (id) => readFileSync(join(booksDir(dirs), id + '.qbk'));
  const driveFile = (name) => fake.control.files().find((file) => file.name === name);
  const drain = () => driver.executeAsyncScript('const done = arguments[0]; saveCoordinatorReady.then((queue) => queue.drain()).then(() => done(), () => done());');
  // A version of a book saved by the program itself (this profile's file is
  // put back afterwards), for the Drive side of a conflict.
  const programVersion = async (id, title, body) => {
    const previous = existsSync(join(booksDir(dirs), id + '.qbk')) ? localBytes(id) : null;
    const record = JSON.stringify({
      book: { id, title, modifiedAt: 1000, manuscript: { title, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [{ id: 's-1', type: 'scene', title: 'Scene', content: `<p>${body}</p>` }] }] } },
      settings: { typography: {}, theme: 'warm-light', macros: [] },
    });
    assert.deepEqual(await app.invoke('save_book', { bookId: id, book: record, passphrase: null }), { value: null });
    const bytes = localBytes(id);
    if (previous) writeFileSync(join(booksDir(dirs), id + '.qbk'), previous);
    else rmSync(join(booksDir(dirs), id + '.qbk'));
    return bytes;
  };
  const typeInEditor = async (words) => {
    const editor = await driver.findElement(By.id('primary-editor'));
    await editor.click();
    await editor.sendKeys(Key.END, words);
    await waitForSaved(driver);
  };
  const shots = async (name) => {
    const theme = await evaluate(driver, 'getCurrentTheme()');
    for (const width of [1280, 700]) {
      await driver.manage().window().setRect({ width, height: 860 });
      for (const shown of ['warm-light', 'obsidian-dark']) {
        await evaluate(driver, `(setTheme(${JSON.stringify(shown)}, false), true)`);
        await sleep(250);
        await app.screenshot(`drive-${name}-${width}-${shown.endsWith('dark') ? 'dark' : 'light'}.png`);
      }
    }
    await driver.manage().window().setRect({ width: 1280, height: 860 });
    await evaluate(driver, `(setTheme(${JSON.stringify(theme)}, false), true)`);
  };

  await t.test('disconnected: the Sync tab offers only sign-in', async () => {
    await openSyncTab();
    assert.equal(await text('google-drive-sign-in'), 'Sign in with Google');
    assert.equal(await disabled('google-drive-sign-in'), false);
    for (const id of ['google-drive-sync', 'google-drive-library-sync', 'google-drive-current-book-sync', 'google-drive-auto-sync']) {
      assert.equal(await disabled(id), true, id);
    }
    assert.equal(await message(), 'Connect Google Drive to enable encrypted backups.');
    assert.equal(await visible('google-drive-account'), false);
    assert.equal(await visible('google-drive-disconnect'), false);
  });

  await t.test('a wrong state fails the sign-in; a granted one connects', async () => {
    fake.control.configure({ authorization: 'wrong-state' });
    await click('google-drive-sign-in');
    await waitForMessage('Google Drive sign-in failed: Google sign-in validation failed');
    assert.equal(await disabled('google-drive-sign-in'), false);
    await waitForOverlayGone(driver);

    fake.control.configure({ authorization: 'grant' });
    await evaluate(driver, `(() => {
      window.__overlay = [];
      const overlay = document.getElementById('app-loading');
      new MutationObserver(() => {
        if (overlay.style.display === 'flex') window.__overlay.push(document.getElementById('app-loading-text').textContent);
      }).observe(overlay, { attributes: true, attributeFilter: ['style'] });
      return true;
    })()`);
    await click('google-drive-sign-in');
    await waitForMessage('Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.');
    assert.ok((await evaluate(driver, 'window.__overlay')).includes('Connecting Google Drive…'));
    await waitForOverlayGone(driver);
    assert.equal(await text('google-drive-account'), 'writer@example.com');
    assert.equal(await visible('google-drive-account'), true);
    assert.equal(await text('google-drive-sign-in'), 'Google Drive connected');
    assert.equal(await disabled('google-drive-sign-in'), true);
    assert.equal(await visible('google-drive-disconnect'), true);
    assert.equal(await disabled('google-drive-sync'), false);
  });

  await t.test('library sync brings in a Drive-only book and uploads a local-only one', async () => {
    await evaluate(driver, '(closeSettings(), true)');
    await createBook(driver, 'Local Book');
    await drain();
    const localId = await evaluate(driver, 'activeBookId');
    const driveOnly = await programVersion('book-100', 'Drive Book', 'Written elsewhere');
    fake.control.addFile({ name: driveName('Drive Book', 'book-100'), contentBase64: driveOnly.toString('base64') });
    await evaluate(driver, '(goHome(), true)');
    await click('google-drive-library-sync');
    await waitForMessage('Remote changes were downloaded and your library is up to date.');
    const titles = await evaluate(driver, `[...document.querySelectorAll('#book-library-grid h3')].map((h) => h.textContent).sort()`);
    assert.deepEqual(titles, ['Drive Book', 'Local Book']);
    assert.ok(localBytes('book-100').equals(driveOnly));
    assert.equal(driveFile(driveName('Local Book', localId)).contentBase64, localBytes(localId).toString('base64'));
    await click('google-drive-library-sync');
    await waitForMessage('Encrypted backups are synced to Google Drive.');
  });

  await t.test('three conflicts: three choosers in order above the overlay', async () => {
    await createBook(driver, 'Third Book');
    await drain();
    await evaluate(driver, '(goHome(), true)');
    await click('google-drive-library-sync');
    await waitForOverlayGone(driver, 20000);
    const ids = (await evaluate(driver, 'books.map((book) => book.id)')).sort();
    const titles = Object.fromEntries(await evaluate(driver, 'books.map((book) => [book.id, book.title])'));
    // Drive Book is open; its local version will be the page's own.
    await evaluate(driver, `openBook('book-100').then(() => true)`);
    await waitForOverlayGone(driver);
    // Drive and this device each get a version of every book.
    const driveVersions = {};
    for (const id of ids) {
      driveVersions[id] = await programVersion(id, titles[id], 'Drive text of ' + titles[id]);
      fake.control.setFileContent({ name: driveName(titles[id], id), contentBase64: driveVersions[id].toString('base64') });
      if (id !== 'book-100') await app.invoke('save_book', { bookId: id, book: JSON.stringify({ book: { id, title: titles[id], modifiedAt: 2000, manuscript: { title: titles[id], items: [] } }, settings: {} }), passphrase: null });
    }
    await typeInEditor(' and here');
    await evaluate(driver, '(goHome(), true)');

    await click('google-drive-library-sync');
    const asked = [];
    for (const choice of ['remote', 'local', 'local']) {
      await waitFor(`getComputedStyle(document.getElementById('drive-conflict-modal')).display !== 'none'`, 'no chooser', 20000);
      asked.push(await text('drive-conflict-message'));
      assert.equal(await evaluate(driver, `getComputedStyle(document.getElementById('app-loading')).display`), 'flex');
      assert.equal(await evaluate(driver, `getComputedStyle(document.getElementById('drive-conflict-modal')).zIndex`), '120');
      if (asked.length === 1) {
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await driver.actions().move({ x: 5, y: 5 }).click().perform();
        await sleep(200);
        assert.equal(await visible('drive-conflict-modal'), true, 'Escape and the backdrop do nothing');
        await shots('conflict');
      }
      await click(choice === 'local' ? 'drive-conflict-local' : 'drive-conflict-remote');
    }
    await waitForOverlayGone(driver, 20000);
    await waitForMessage('Choose the version to keep for each conflicting book.');
    assert.deepEqual(asked, ids.map((id) => `“${id === 'book-100' ? 'Drive Book' : titles[id]}” changed both here and in Google Drive. The version you choose will replace the other copy.`));
    // Kept from Drive: the local file is Drive's bytes and the editor shows it.
    assert.ok(localBytes('book-100').equals(driveVersions['book-100']));
    await evaluate(driver, `openBook('book-100').then(() => true)`);
    await waitForOverlayGone(driver);
    assert.equal(await evaluate(driver, `document.getElementById('primary-editor').textContent`), 'Drive text of Drive Book');
    // Kept from this device: Drive holds the local bytes.
    for (const id of ids.slice(1)) {
      assert.equal(driveFile(driveName(titles[id], id)).contentBase64, localBytes(id).toString('base64'));
    }
  });

  await t.test('automatic sync: kept after a restart, 10 s after the last save, one sync at a time', async () => {
    await openSyncTab();
    await click('google-drive-auto-sync');
    await driver.wait(async () => (await autoStatus()) === 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.', 5000);
    await restart();
    await openSyncTab();
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-auto-sync').checked`), true);
    assert.equal(await text('google-drive-account'), 'writer@example.com');
    await evaluate(driver, `openBook('book-100').then(() => true)`);
    await waitForOverlayGone(driver);

    // The upload is held, so a "Sync library" meanwhile has to wait.
    fake.control.fault({ operation: 'update', kind: 'hold' });
    const mark = fake.log.length;
    await typeInEditor(' typed');
    const saved = Date.now();
    await openSyncTab();
    assert.equal(await autoStatus(), '“Drive Book” will sync after 10 seconds of inactivity.');
    await driver.wait(async () => fake.log.slice(mark).some((entry) => entry.operation === 'update'), 20000, 'no upload');
    const waited = Date.now() - saved;
    assert.ok(waited >= 9500 && waited < 15000, `uploaded ${waited} ms after the save`);
    const upload = fake.log.slice(mark).find((entry) => entry.operation === 'update');
    assert.ok(upload.body.equals(localBytes('book-100')), 'the upload is the local file');
    assert.equal(await autoStatus(), 'Syncing “Drive Book”…');

    await click('google-drive-sync');
    await sleep(1500);
    const during = fake.log.slice(mark).map((entry) => entry.operation);
    assert.equal(during.filter((operation) => operation === 'token').length, 1, 'the library sync waits');
    fake.control.release();
    await waitForMessage('Encrypted backups are synced to Google Drive.');
    assert.equal(await autoStatus(), '“Drive Book” is synced to Google Drive.');
    assert.equal(fake.log.slice(mark).filter((entry) => entry.operation === 'token').length, 2, 'then it sends its own');

    // Opening the settings and selecting items save nothing and queue no sync.
    await evaluate(driver, '(closeSettings(), true)');
    const before = localBytes('book-100');
    const requests = fake.log.length;
    await driver.findElement(By.css('#top-nav button[aria-label="Settings"]')).click();
    for (const id of ['settings-appearance-tab', 'settings-macros-tab', 'settings-sync-tab']) await click(id);
    await driver.findElement(By.css('button[aria-label="Close settings"]')).click();
    for (const id of ['f-1', 's-1']) await driver.findElement(By.css(`[data-binder-item-id="${id}"]`)).click();
    await sleep(1000);
    assert.ok(localBytes('book-100').equals(before));
    assert.equal(fake.log.length, requests);
    assert.equal(await autoStatus(), '“Drive Book” is synced to Google Drive.');
  });

  await t.test('a conflict pauses automatic sync without a dialog until "Sync current book"', async () => {
    const other = await programVersion('book-100', 'Drive Book', 'Changed on another device');
    fake.control.setFileContent({ name: driveName('Drive Book', 'book-100'), contentBase64: other.toString('base64') });
    await evaluate(driver, '(closeSettings(), true)');
    await typeInEditor(' more');
    await openSyncTab();
    await driver.wait(async () => (await autoStatus()).startsWith('Sync paused'), 20000, 'no pause');
    assert.equal(await autoStatus(), 'Sync paused for “Drive Book”: it changed in both places. Use Sync current book to resolve it.');
    assert.equal(await visible('drive-conflict-modal'), false);
    await evaluate(driver, '(closeSettings(), true)');
    await shots('top-bar');
    await click('google-drive-current-book-sync');
    await waitFor(`getComputedStyle(document.getElementById('drive-conflict-modal')).display !== 'none'`, 'no chooser', 20000);
    await click('drive-conflict-local');
    await waitForOverlayGone(driver, 20000);
    await waitForMessage('Choose the version to keep for this book.');
    assert.equal(driveFile(driveName('Drive Book', 'book-100')).contentBase64, localBytes('book-100').toString('base64'));

    // Paused again, then the other device's change is undone on Drive:
    // "Sync library" only uploads, finds the book in step and ends the pause.
    const synced = driveFile(driveName('Drive Book', 'book-100')).contentBase64;
    const again = await programVersion('book-100', 'Drive Book', 'Changed on another device again');
    fake.control.setFileContent({ name: driveName('Drive Book', 'book-100'), contentBase64: again.toString('base64') });
    await typeInEditor(' still more');
    await openSyncTab();
    await driver.wait(async () => (await autoStatus()).startsWith('Sync paused'), 20000, 'no second pause');
    fake.control.setFileContent({ name: driveName('Drive Book', 'book-100'), contentBase64: synced });
    await click('google-drive-sync');
    await waitForMessage('Encrypted backups are synced to Google Drive.');
    await waitForOverlayGone(driver);
    await evaluate(driver, '(closeSettings(), true)');
    await typeInEditor(' resumed');
    await openSyncTab();
    assert.equal(await autoStatus(), '“Drive Book” will sync after 10 seconds of inactivity.');
    await evaluate(driver, '(closeSettings(), true)');
    await click('google-drive-current-book-sync');
    await waitForMessage('This book is synced to Google Drive.');
    await waitForOverlayGone(driver);
  });

  await t.test('errors: missing permission, a revoked grant, a refused switch', async () => {
    fake.control.fault({ operation: 'update', status: 403 });
    await evaluate(driver, '(closeSettings(), true)');
    await typeInEditor(' again');
    await click('google-drive-current-book-sync');
    await waitFor(`getComputedStyle(document.getElementById('google-drive-permission-modal')).display !== 'none'`, 'no permission prompt', 20000);
    await waitForOverlayGone(driver);
    assert.equal(await message(), PERMISSION_TEXT);
    assert.equal(await visible('settings-sync-panel'), true);
    assert.equal(await visible('google-drive-reconnect-notice'), true);
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-disconnect').getAttribute('data-tooltip')`),
      'Disconnect, then sign in again to refresh Google Drive permissions');
    await shots('permission');
    await click('google-drive-permission-modal-close');
    assert.equal(await visible('google-drive-permission-modal'), false);
    await evaluate(driver, `(textMacros = [{ abbreviation: 'sig', text: 'Best wishes, Ada' }, { abbreviation: 'addr', text: '12 Long Road, Springfield' }], true)`);
    await shots('sync-tab');
    await evaluate(driver, `(setSettingsCategory('macros'), true)`);
    await shots('macros-tab');
    await evaluate(driver, `(setSettingsCategory('appearance'), true)`);
    await shots('appearance-tab');
    await evaluate(driver, `(setSettingsCategory('sync'), true)`);

    // A revoked grant: the whole native sentence after the page's words.
    fake.control.fault({ operation: 'token', status: 400, body: { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' } });
    const refused = await app.invoke('sync_google_drive', {});
    assert.equal(refused.errorType, 'string');
    fake.control.fault({ operation: 'token', status: 400, body: { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' } });
    await click('google-drive-sync');
    await waitForMessage('Google Drive sync failed: ' + refused.error);

    // A refused switch: the error stays under the box although it shows off.
    await click('google-drive-auto-sync');
    await driver.wait(async () => (await autoStatus()) === 'Automatic sync is off on this device.', 5000);
    const state = readFileSync(stateFile);
    rmSync(stateFile);
    mkdirSync(stateFile);
    await click('google-drive-auto-sync');
    await driver.wait(async () => (await autoStatus()).startsWith('Could not update automatic sync: '), 5000);
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-auto-sync').checked`), false);
    await evaluate(driver, '(updateGoogleDriveUI(), true)');
    assert.ok((await autoStatus()).startsWith('Could not update automatic sync: '));
    rmSync(stateFile, { recursive: true });
    writeFileSync(stateFile, state);
  });

  await t.test('disconnecting: a failed revocation is told; a removed token file; plain; after a restart', async () => {
    // The permission flag is still set: the page's sentence, then the native one.
    fake.control.fault({ operation: 'revoke', status: 500, body: 'html' });
    await click('google-drive-disconnect');
    await waitForMessage('Google Drive is disconnected. Sign in again, then select the configuration-data permission checkbox in Google’s consent screen. Google Drive disconnected from Quorvel. Google could not be notified, so you may also revoke Quorvel in your Google Account permissions.');
    await waitForOverlayGone(driver);

    const signIn = async () => {
      await click('google-drive-sign-in');
      await waitForMessage('Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.');
      await waitForOverlayGone(driver);
    };
    await signIn();
    assert.equal(await visible('google-drive-reconnect-notice'), false);

    // The token file removed behind the page: the controls turn disconnected.
    rmSync(tokenFile);
    await click('google-drive-sync');
    await driver.wait(async () => (await message()).startsWith('Google Drive connection is unavailable: '), 20000);
    assert.ok((await message()).includes('Google Drive is not connected'));
    assert.equal(await disabled('google-drive-sign-in'), false);
    assert.equal(await disabled('google-drive-sync'), true);
    await waitForOverlayGone(driver);

    await signIn();
    await click('google-drive-disconnect');
    await waitForMessage('Google Drive disconnected.');
    await waitForOverlayGone(driver);
    await restart();
    await openSyncTab();
    assert.equal(await text('google-drive-sign-in'), 'Sign in with Google');
    assert.equal(await visible('google-drive-account'), false);
    assert.ok(existsSync(stateFile), 'the sync state is kept');

    // Damaged Drive files read as the defaults: the library still opens.
    const state = readFileSync(stateFile);
    writeFileSync(stateFile, '{"auto_sync":tr');
    writeFileSync(tokenFile, 'not an envelope');
    await restart();
    assert.deepEqual(await evaluate(driver, `[libraryRecoveryError, books.length > 0, googleDriveConnected,
      googleDriveAutoSyncEnabled, document.getElementById('save-indicator-text').textContent]`), ['', true, false, false, 'Saved']);
    writeFileSync(stateFile, state);
    rmSync(tokenFile);
  });

  await t.test('no token or code of the fake reaches the page, its storage, its output or the books', async () => {
    const secrets = fakeGoogleSecrets(fake);
    assert.ok(secrets.size > 5);
    const page = await evaluate(driver, `document.documentElement.outerHTML + document.body.innerText
      + JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage))`);
    const { value: records } = await app.invoke('load_books', { passphrase: null });
    const stored = readdirSync(booksDir(dirs)).map((name) => readFileSync(join(booksDir(dirs), name), 'utf8')).join('\n');
    const output = programOutput.join('\n') + app.programLog();
    for (const secret of secrets) {
      for (const [where, haystack] of [['page', page], ['records', records.join('\n')], ['files', stored], ['output', output]]) {
        assert.ok(!haystack.includes(secret), `a secret reached the ${where}`);
      }
    }
  });
});
