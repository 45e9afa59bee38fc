// The desktop shell through the real program: window, bridge, commands,
// embedded files, closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, removeDirs, makeDirs, appConfigDir, booksDir, waitForStudio, PROGRAM } from './harness.mjs';
import { evaluate, sealed, waitForLibrary } from './helpers.mjs';

test('window, bridge and command transport', async (t) => {
  const app = await launchApp();
  t.after(async () => { await app.quit(); removeDirs(app.dirs); });
  const { driver } = app;

  await t.test('opens one 1280 x 800 window titled Quorvel that stays at least 360 x 600', async () => {
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 800);
    const title = await driver.executeAsyncScript(
      'const done = arguments[0]; nativeBridge.currentWindow().title().then(done, done);');
    assert.equal(title, 'Quorvel');
    await driver.manage().window().setRect({ width: 200, height: 200 });
    const small = await driver.manage().window().getRect();
    assert.ok(small.width >= 360 && small.height >= 600, JSON.stringify(small));
    await driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  await t.test('defines nativeBridge before the first script of both pages', async () => {
    // studio.html is the page the start page forwarded to.
    assert.match(await driver.getCurrentUrl(), /^quorvel:\/\/app\/studio\.html$/);
    assert.equal(await driver.executeScript('return typeof nativeBridge.invoke'), 'function');
    // The start page forwards at once: whichever page answers, the bridge is there.
    await driver.get('quorvel://app/index.html');
    assert.equal(await driver.executeScript('return typeof nativeBridge.invoke'), 'function');
    await driver.wait(async () => (await driver.getCurrentUrl()).endsWith('/studio.html'), 10000);
    assert.equal(await driver.executeScript('return typeof nativeBridge.currentWindow'), 'function');
  });

  await t.test('refuses unknown names and bad arguments with messages naming command and key', async () => {
    const cases = [
      ['Close_after_save', {}, 'Command `Close_after_save` not found'],
      [' close_after_save', {}, 'Command ` close_after_save` not found'],
      ['no_such_command', {}, 'Command `no_such_command` not found'],
      ['save_book', {}, 'Command `save_book`: missing required argument `bookId`'],
      ['save_book', { bookId: 'book-1', book: '{}', passphrase: 5 },
        'Command `save_book`: invalid argument `passphrase`: invalid type: integer `5`, expected a string or null'],
      ['configure_storage', { folder: '/tmp' },
        'Command `configure_storage`: missing required argument `sync`'],
      ['configure_storage', { folder: '/tmp', sync: 'true' },
        'Command `configure_storage`: invalid argument `sync`: invalid type: string "true", expected a boolean'],
    ];
    for (const [name, args, message] of cases) {
      const answer = await app.invoke(name, args);
      assert.deepEqual(answer, { error: message, errorType: 'string' }, name);
    }
    // The refused configuration wrote nothing: the managed record stands.
    const config = JSON.parse(readFileSync(join(appConfigDir(app.dirs), 'storage.json'), 'utf8'));
    assert.equal(config.managed, true);
  });

  await t.test('refuses shell operations that change the window, allows queries', async () => {
    const result = await driver.executeAsyncScript(`
      const done = arguments[0];
      const w = nativeBridge.currentWindow();
      Promise.allSettled([w.setSize(400, 700), w.destroy(), w.setTitle('x'), w.isMaximized(), nativeBridge.app.getVersion()])
        .then((all) => done(all.map((r) => r.status === 'fulfilled' ? ['ok', r.value] : ['refused', r.reason])));`);
    assert.deepEqual(result[0], ['refused', 'Shell operation `window.set_size` is not allowed for window `main`']);
    assert.equal(result[1][0], 'refused');
    assert.equal(result[2][0], 'refused');
    assert.deepEqual(result[3], ['ok', false]);
    assert.deepEqual(result[4], ['ok', '2026.11.4']);
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 1280);
  });

  await t.test('serves embedded files with the fallback chain and content types', async () => {
    const answers = await driver.executeAsyncScript(`
      const done = arguments[0];
      const paths = ['/', '/studio.html', '/save-coordinator.mjs', '/no-such-page', '/vendor/', '/%73tudio.html'];
      Promise.all(paths.map((p) => fetch(p).then(async (r) => [p, r.status, r.headers.get('content-type'), (await r.text()).length])))
        .then(done, (e) => done(String(e)));`);
    const byPath = Object.fromEntries(answers.map(([p, ...rest]) => [p, rest]));
    assert.equal(byPath['/'][1], 'text/html');
    assert.equal(byPath['/studio.html'][1], 'text/html');
    assert.equal(byPath['/save-coordinator.mjs'][1], 'text/javascript');
    assert.equal(byPath['/no-such-page'][2], byPath['/'][2], 'a missing path answers the start page');
    assert.equal(byPath['/vendor/'][2], byPath['/'][2]);
    assert.equal(byPath['/%73tudio.html'][2], byPath['/studio.html'][2]);
    const imported = await driver.executeAsyncScript(`
      const done = arguments[0];
      import('./save-coordinator.mjs').then((m) => done(Object.keys(m).length > 0), (e) => done(String(e)));`);
    assert.equal(imported, true);
  });

  await t.test('keeps the window on the application scheme', async () => {
    await driver.executeScript(`
      const a = document.createElement('a');
      a.href = 'https://example.com/'; a.id = 'outside-link'; a.textContent = 'outside';
      document.body.appendChild(a); a.click();
      window.open('https://example.com/');`);
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await driver.getCurrentUrl(), /^quorvel:\/\/app\/studio\.html$/);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });
});

// A plain document of the application's scheme with none of the main page's
// scripts (and so none of its close guard): a script file shown as text.
const BARE_PAGE = 'quorvel://app/vendor/purify.js';

test('a close request with a listener waits for close_after_save, then exits 0', async (t) => {
  const app = await launchApp();
  t.after(async () => { await app.quit(); removeDirs(app.dirs); });
  const { driver } = app;
  await driver.get(BARE_PAGE);
  await driver.executeAsyncScript(`
    const done = arguments[0];
    window.closeRequests = 0;
    nativeBridge.currentWindow().addCloseRequestListener((event) => { window.closeRequests += 1; event.preventDefault(); })
      .then(() => done());`);
  await app.requestClose();
  await driver.wait(async () => (await driver.executeScript('return window.closeRequests')) >= 1, 15000);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(app.hasExited(), false, 'the window stays open');

  // Closed only after this script has returned, so the session is not cut off mid-call.
  await driver.executeScript(`setTimeout(() => nativeBridge.invoke('close_after_save', { ignored: true }), 50);`);
  assert.equal(await app.waitForExit(), 0);
  assert.doesNotMatch(app.programLog(), /failed/);
});

test('without a listener a close request closes the window at once', async (t) => {
  // The driver starts the program with an argument of its own, which is ignored.
  const app = await launchApp();
  t.after(async () => { await app.quit(); removeDirs(app.dirs); });
  await app.driver.get(BARE_PAGE);
  assert.equal(await app.driver.executeScript('return typeof nativeBridge.invoke'), 'function');
  await app.requestClose();
  assert.equal(await app.waitForExit(), 0);
});

test('web storage persists between runs', async (t) => {
  const first = await launchApp();
  await first.driver.get(BARE_PAGE);
  await first.driver.executeScript(`localStorage.setItem('shell-test', 'kept');`);
  await first.requestClose();
  assert.equal(await first.waitForExit(), 0);
  await first.quit();

  const second = await launchApp({ dirs: first.dirs });
  t.after(async () => { await second.quit(); removeDirs(first.dirs); });
  await second.driver.get(BARE_PAGE);
  assert.equal(await second.driver.executeScript(`return localStorage.getItem('shell-test');`), 'kept');
});

test('without a display the program exits 101 with its message', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(PROGRAM, ['--anything'], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 101);
  assert.match(run.stderr, /error while running Quorvel: /);
});

// A library whose answer is on its way in many pieces: `count` books of
// about `size` bytes each, sealed as the program seals them.
function writeLibrary(dirs, count, size) {
  mkdirSync(booksDir(dirs), { recursive: true });
  const content = '<p>' + 'word '.repeat(Math.ceil(size / 5)) + '</p>';
  for (let n = 0; n < count; n += 1) {
    const id = `book-${1765000000000 + n}`;
    const title = `Book ${n + 1}`;
    const book = { id, title, modifiedAt: 1765000000000 + n,
      manuscript: { title, items: [{ id: 's-1', type: 'scene', title: 'Opening', content }] } };
    writeFileSync(join(booksDir(dirs), id + '.qbk'), sealed(JSON.stringify({ book, settings: {} })));
  }
}

// What the library shows and holds: the count line and whether each book is there once.
function libraryState(driver) {
  return evaluate(driver, `({
    count: document.getElementById('book-library-count').textContent,
    books: books.length,
    distinct: new Set(books.map((book) => book.id)).size,
  })`);
}

// Small commands asked one after another, enough of them to reach every
// request number the page before the reload had used: each must answer its
// own value.
async function askSmallCommands(driver, times = 40) {
  return driver.executeAsyncScript(`
    const [times, done] = arguments;
    (async () => {
      const answers = [];
      for (let n = 0; n < times; n += 1) {
        const enabled = await nativeBridge.invoke('google_drive_auto_sync_enabled', {});
        const excluded = await nativeBridge.invoke('google_drive_excluded_books', {});
        answers.push([enabled, excluded]);
      }
      // Wrong answers, described briefly: a stray list of books is megabytes long.
      const describe = (value) => (Array.isArray(value) ? 'a list of ' + value.length : JSON.stringify(value));
      return answers.flatMap(([enabled, excluded], n) =>
        enabled === false && Array.isArray(excluded) && excluded.length === 0
          ? [] : ['request ' + n + ': ' + describe(enabled) + ', ' + describe(excluded)]);
    })().then(done, (error) => done(['failed: ' + String(error)]));`, times);
}

test('an answer reaches only the page load that asked for it', async (t) => {
  const dirs = makeDirs();
  writeLibrary(dirs, 120, 250_000);
  const app = await launchApp({ dirs });
  t.after(async () => { await app.quit(); removeDirs(dirs); });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 120000 });

  await t.test('a reload right after start-up shows every book once', async () => {
    await driver.navigate().refresh();
    await waitForStudio(driver);
    await waitForLibrary(driver);
    assert.deepEqual(await libraryState(driver), { count: '120 books', books: 120, distinct: 120 });
    assert.deepEqual(await askSmallCommands(driver), []);
  });

  await t.test('a reload while a large load_books is on its way leaves no piece to the new page', async () => {
    // The reload starts as the first piece arrives, so the rest are still to come.
    await driver.executeScript(`
      window.pageBeforeReload = true;
      window.piecesBeforeReload = 0;
      nativeBridge.invoke('load_books', {}, { onPiece() {
        window.piecesBeforeReload += 1;
        if (window.piecesBeforeReload === 1) location.reload();
      } }).catch(() => {});`);
    await driver.wait(async () => evaluate(driver, `window.pageBeforeReload === undefined`).catch(() => false),
      20000, 'the page did not reload');
    await waitForStudio(driver);
    await waitForLibrary(driver);
    assert.deepEqual(await askSmallCommands(driver), []);
    assert.deepEqual(await libraryState(driver), { count: '120 books', books: 120, distinct: 120 });
  });
});

test('without a home folder the program starts and storage commands say the path is unknown', async (t) => {
  const dirs = makeDirs();
  const noHome = { HOME: '', XDG_CONFIG_HOME: '', XDG_DATA_HOME: '', XDG_CACHE_HOME: '' };
  // Started by hand first: a program that gives up at start-up would leave the
  // driver waiting for its window.
  // Without a home, the desktop's settings cache lands in the working folder.
  const workingFolder = process.cwd();
  process.chdir(dirs.base);
  t.after(() => process.chdir(workingFolder));
  const started = spawnSync(PROGRAM, [], { env: { ...process.env, ...noHome }, encoding: 'utf8', timeout: 3000 });
  assert.equal(started.signal, 'SIGTERM', `the program ended by itself (${started.status}): ${started.stderr}`);
  const app = await launchApp({ dirs, env: noHome });
  t.after(async () => { await app.quit(); removeDirs(dirs); });
  await waitForLibrary(app.driver);
  assert.equal(await evaluate(app.driver, `document.getElementById('book-library-count').textContent`), '0 books');
  const refused = { error: 'unknown path', errorType: 'string' };
  assert.deepEqual(await app.invoke('load_books', { passphrase: null }), refused);
  assert.deepEqual(await app.invoke('save_book', { bookId: 'book-1', book: '{}', passphrase: null }), refused);
  assert.deepEqual(await app.invoke('storage_folder', {}), refused);
  assert.deepEqual(await app.invoke('storage_configured', {}), { value: false });
});
