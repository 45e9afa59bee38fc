import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}
const pageWith = (commands) => loadPage({ commands });
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

async function pageWithBook(handlers) {
  const page = await loadPage({ commands: handlers });
  page.run(`
    storageConfigured = true;
    manuscriptData = { title: 'Draft', items: [] };
    books = [{ id: 'book-1', title: 'Draft', manuscript: manuscriptData, modifiedAt: 1 }];
    activeBookId = 'book-1';
  `);
  await page.run('saveCoordinatorReady');
  page.indicator = () => page.document.getElementById('save-indicator-text').textContent;
  return page;
}

test('saves are written in request order from snapshots taken at request time', async () => {
  const writes = [];
  const gates = [deferred(), deferred()];
  const page = await pageWithBook({
    save_book: async (args) => { writes.push(args); await gates[writes.length - 1].promise; },
  });
  const first = page.run('saveStateToStorage()');
  page.run("manuscriptData.title = 'Renamed'");
  const second = page.run('saveStateToStorage()');
  page.run("manuscriptData.title = 'Later edit'");
  await tick();
  assert.equal(writes.length, 1, 'the second write waits for the first');
  assert.equal(page.indicator(), 'Saving...');
  gates[0].resolve();
  assert.equal(await first, true);
  assert.equal(page.indicator(), 'Saving...', 'an older write leaves the indicator to the newer request');
  await tick();
  gates[1].resolve();
  assert.equal(await second, true);
  assert.equal(page.indicator(), 'Saved');

  const records = writes.map((args) => JSON.parse(args.book));
  assert.deepEqual(records.map((record) => record.book.title), ['Draft', 'Renamed']);
  assert.deepEqual(records.map((record) => record.book.manuscript.title), ['Draft', 'Renamed']);
  assert.deepEqual(Object.keys(records[0]), ['book', 'settings']);
  assert.deepEqual(Object.keys(records[0].settings), ['typography', 'theme', 'macros']);
  assert.equal(writes[0].bookId, 'book-1');
  assert.equal(writes[0].passphrase, null);
  assert.ok(!/\s/.test(writes[0].book.replace(/"[^"]*"/g, '')), 'compact JSON');
});

test('the indicator follows the latest request: failures, retries and pending autosaves', async () => {
  let fail = true;
  const page = await pageWithBook({
    save_book: async () => { if (fail) throw 'Disk is full'; },
  });
  assert.equal(await page.run('saveStateToStorage()'), false);
  assert.equal(page.indicator(), 'Save failed');
  fail = false;
  assert.equal(await page.run('saveStateToStorage()'), true);
  assert.equal(page.indicator(), 'Saved');

  // A structural save while typing is debounced must not claim "Saved".
  page.run('scheduleAutosave()');
  assert.equal(page.indicator(), 'Saving...');
  assert.equal(await page.run('saveStateToStorage()'), true);
  assert.equal(page.indicator(), 'Saving...');
  await new Promise((resolve) => setTimeout(resolve, 650));
  await page.run('saveCoordinatorReady.then((queue) => queue.drain())');
  assert.equal(page.indicator(), 'Saved');
  assert.equal(page.invocations.filter((call) => call.name === 'save_book').length, 4);
});

test('without an open book a save writes nothing and leaves the indicator alone', async () => {
  const page = await pageWithBook({ save_book: async () => {} });
  page.run("activeBookId = null; setSaveIndicator('error')");
  assert.equal(await page.run('saveStateToStorage()'), false);
  assert.equal(page.indicator(), 'Save failed');
  assert.equal(page.invocations.length, 0);
  page.run('storageConfigured = false; activeBookId = "book-1"');
  page.run("setSaveIndicator('saved')");
  assert.equal(await page.run('saveStateToStorage()'), false);
  assert.equal(page.indicator(), 'Save failed', 'unconfigured storage fails every save');
  assert.equal(page.invocations.length, 0);
});

const record = (id, title, modifiedAt, extra = {}) => JSON.stringify({
  book: { id, title, manuscript: { title, items: [{ id: 's-' + id, type: 'scene', title: 'Doc' }] }, modifiedAt },
  settings: { typography: {}, theme: 'warm-light', macros: [] },
  ...extra,
});

test('loading the library', async (t) => {
  await t.test('records without an id or manuscript are ignored; the newest becomes active, the first on a tie', async () => {
    const page = await pageWith({
      storage_configured: () => true,
      google_drive_connected: () => false,
      google_drive_excluded_books: () => [],
      google_drive_auto_sync_enabled: () => false,
      load_books: () => [
        record('book-1', 'Old', 10),
        record('book-2', 'Tied first', 50),
        JSON.stringify({ book: { title: 'No id', manuscript: { items: [] }, modifiedAt: 99 } }),
        JSON.stringify({ book: { id: 'book-4', title: 'No manuscript', modifiedAt: 99 } }),
        record('book-3', 'Tied second', 50),
      ],
    });
    await page.run('initializeSecureStorage()');
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(books.map((book) => book.id))')), ['book-1', 'book-2', 'book-3']);
    assert.equal(page.run('activeBookId'), 'book-2');
    assert.equal(page.run('libraryRecoveryError'), '');
    // Each manuscript was repaired: its document is filed and the sections exist.
    assert.equal(page.run("books[0].manuscript.items.map((item) => item.title).join()"), 'Unfiled Documents,Character,Location,Notes,Research');
    assert.equal(page.run('activeItemId'), 's-book-2');
    assert.equal(page.document.getElementById('book-library-count').textContent, '3 books');
    assert.ok(!page.invocations.some((call) => call.name === 'google_drive_account_email'));
  });

  await t.test('only unusable records: nothing installed and the legacy file not consulted', async () => {
    const page = await pageWith({ load_books: () => [JSON.stringify({ book: { title: 'x' } })], load_legacy_book: () => null });
    assert.equal(await page.run('restoreLibraryFromFolder(nativeBridge.invoke)'), false);
    assert.ok(!page.invocations.some((call) => call.name === 'load_legacy_book'));
  });

  await t.test('a record that is not JSON fails the start with the parser text', async () => {
    const page = await pageWith({
      storage_configured: () => true,
      google_drive_connected: () => false,
      google_drive_excluded_books: () => [],
      google_drive_auto_sync_enabled: () => false,
      load_books: () => [record('book-1', 'Fine', 1), '{not json'],
    });
    await page.run('initializeSecureStorage()');
    const message = page.run('libraryRecoveryError');
    let parserText;
    try { JSON.parse('{not json'); } catch (error) { parserText = error.message; }
    assert.equal(message, 'Unable to restore the encrypted library: ' + parserText);
    assert.equal(page.run('books.length'), 0);
    assert.equal(page.document.getElementById('book-library-grid').textContent, message);
    assert.equal(page.document.getElementById('save-indicator-text').textContent, 'Save failed');
  });
});

test('a refused Drive read at start-up is told like a failed load, not shown as a disconnected Drive', async (t) => {
  for (const refused of ['google_drive_connected', 'google_drive_account_email', 'google_drive_excluded_books',
    'google_drive_auto_sync_enabled']) {
    await t.test(refused, async () => {
      const commands = {
        storage_configured: () => true,
        google_drive_connected: () => true,
        google_drive_account_email: () => 'writer@example.com',
        google_drive_excluded_books: () => [],
        google_drive_auto_sync_enabled: () => false,
        load_books: () => [record('book-1', 'Kept', 1)],
        [refused]: () => { throw 'The bridge is gone'; },
      };
      const page = await pageWith(commands);
      await page.run('initializeSecureStorage()');
      const message = 'Unable to restore the encrypted library: The bridge is gone';
      assert.equal(page.run('libraryRecoveryError'), message);
      assert.equal(page.document.getElementById('save-indicator-text').textContent, 'Save failed');
      assert.equal(page.document.getElementById('google-drive-message').textContent, message);
      assert.equal(page.document.getElementById('book-library-grid').textContent, message);
      assert.ok(!page.invocations.some((call) => call.name === 'load_books'), 'the sequence stopped');
    });
  }
});

// A clock that moves 50 ms on every reading, so every second record ends a
// parsing slice.
const SLOW_CLOCK = 'performance.now = (() => { let at = 0; return () => (at += 50); })();';
const startCommands = (load_books) => ({
  storage_configured: () => true,
  google_drive_connected: () => false,
  google_drive_excluded_books: () => [],
  google_drive_auto_sync_enabled: () => false,
  load_books,
});

test('a large library is parsed between frames and installed and drawn once, under the overlay', async () => {
  const texts = Array.from({ length: 12 }, (_, index) => record('book-' + (index + 1), 'Book ' + (index + 1), 100 + (index % 5)));
  const page = await pageWith(startCommands(() => texts));
  page.run(SLOW_CLOCK);
  // Each parse notes the frames drawn so far, the books installed and the overlay.
  page.run(`
    window.framesDrawn = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) => { framesDrawn += 1; callback(time); });
    window.seenWhileParsing = [];
    const parse = JSON.parse;
    JSON.parse = (text) => {
      seenWhileParsing.push({ frames: framesDrawn, books: books.length, overlay: document.getElementById('app-loading').style.display });
      return parse(text);
    };
    window.gridDraws = 0;
    new MutationObserver((changes) => {
      gridDraws += changes.filter((change) => change.addedNodes.length > 0).length;
    }).observe(document.getElementById('book-library-grid'), { childList: true });
  `);
  await page.run('bootstrapApplication()');
  await page.run('new Promise((resolve) => setTimeout(resolve))');
  const seen = JSON.parse(page.run('JSON.stringify(seenWhileParsing)'));
  assert.equal(seen.length, texts.length);
  assert.ok(seen.every((entry) => entry.books === 0 && entry.overlay === 'flex'), 'nothing installed while parsing');
  assert.ok(seen[seen.length - 1].frames - seen[0].frames >= 5, 'frames drawn between the slices');

  assert.equal(page.run('books.map((book) => book.id).join()'), texts.map((text) => JSON.parse(text).book.id).join());
  assert.equal(page.run('activeBookId'), 'book-5', 'the first of the newest');
  assert.equal(page.document.getElementById('app-loading').style.display, 'none');
  assert.equal(page.document.querySelectorAll('#book-library-grid article').length, 12);
  // The empty library twice as the start begins, then the loaded one once:
  // the closing goHome drew nothing more.
  assert.equal(page.run('gridDraws'), 3);
  assert.equal(page.document.activeElement.id, 'home-search');
  assert.deepEqual(page.errors, []);
});

test('records are parsed as the answer\'s pieces arrive, each once; the rest after it', async () => {
  const texts = Array.from({ length: 6 }, (_, index) => record('book-' + (index + 1), 'Book ' + index, 100 + index));
  let parsedBeforeAnswer = null;
  const page = await pageWith(startCommands((args, { onPiece }) => {
    onPiece(texts.slice(0, 4));
    onPiece(texts.slice(4, 5));
    parsedBeforeAnswer = JSON.parse(page.run('JSON.stringify(recordsParsed)'));
    return texts;
  }));
  page.run(`
    window.recordsParsed = [];
    const parse = JSON.parse;
    JSON.parse = (text, reviver) => {
      if (typeof text === 'string' && text.startsWith('{"book"')) recordsParsed.push(parse(text).book.id);
      return parse(text, reviver);
    };
  `);
  await page.run('bootstrapApplication()');
  const ids = texts.map((text) => JSON.parse(text).book.id);
  assert.deepEqual(parsedBeforeAnswer, ids.slice(0, 5));
  assert.deepEqual(JSON.parse(page.run('JSON.stringify(recordsParsed)')), ids);
  assert.equal(page.run('books.map((book) => book.id).join()'), ids.join());
  assert.equal(page.run('activeBookId'), 'book-6');
  assert.equal(page.document.querySelectorAll('#book-library-grid article').length, 6);
  assert.deepEqual(page.errors, []);
});

test('a hidden page, which draws no frames, still loads a large library', async () => {
  const texts = Array.from({ length: 8 }, (_, index) => record('book-' + (index + 1), 'Book ' + index, 100 + index));
  const page = await pageWith({ load_books: () => texts });
  page.run('storageConfigured = true');
  page.run(SLOW_CLOCK);
  page.run(`
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    window.requestAnimationFrame = () => 0;
  `);
  assert.equal(await page.run('restoreLibraryFromFolder(nativeBridge.invoke)'), true);
  assert.equal(page.run('books.length'), 8);
  assert.equal(page.run('activeBookId'), 'book-8');
});

test('a reload asked for while another is parsing starts after it, so the later answer is installed', async (t) => {
  const older = Array.from({ length: 10 }, (_, index) => record('book-' + (index + 1), 'Old ' + index, 100));
  const newer = [record('book-20', 'Newer', 50), record('book-21', 'Newest', 60)];
  const cases = [
    { name: 'both load', first: older, firstResult: true },
    { name: 'the first fails', first: [...older.slice(0, 3), '{not json'], firstResult: SyntaxError },
  ];
  for (const { name, first, firstResult } of cases) {
    await t.test(name, async () => {
      const answers = [first, newer];
      const page = await pageWith({ load_books: () => answers.shift() });
      page.run('storageConfigured = true');
      page.run(SLOW_CLOCK);
      const loads = () => page.invocations.filter((call) => call.name === 'load_books').length;
      const one = page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
      const two = page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
      await tick();
      assert.equal(loads(), 1, 'the second load waits for the first');
      if (firstResult === true) assert.equal(await one, true);
      else await assert.rejects(one, (error) => error.name === 'SyntaxError');
      assert.equal(await two, true);
      assert.equal(loads(), 2);
      assert.equal(page.run('books.map((book) => book.id).join()'), 'book-20,book-21');
      assert.equal(page.run('activeBookId'), 'book-21');
    });
  }
});

test('legacy migration', async (t) => {
  const legacyPage = async (legacy, saveBook = async () => {}) => {
    const page = await pageWith({
      load_books: () => [],
      load_legacy_book: () => JSON.stringify(legacy),
      save_book: saveBook,
      delete_legacy_book: () => null,
    });
    page.run('storageConfigured = true');
    page.result = await page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
    page.calls = page.invocations.map((call) => call.name + (call.args.bookId ? ' ' + call.args.bookId : ''));
    return page;
  };
  const entry = (id, title) => ({ id, title, manuscript: { title, items: [] }, modifiedAt: 5 });

  await t.test('an aggregate writes every book in order, then removes the legacy file', async () => {
    const page = await legacyPage({ books: [entry('book-1', 'One'), entry('book-2', 'Two')], activeBookId: 'book-2', settings: { theme: 'warm-light' } });
    assert.equal(page.result, true);
    assert.deepEqual(page.calls, ['load_books', 'load_legacy_book', 'save_book book-1', 'save_book book-2', 'delete_legacy_book']);
    assert.equal(page.run('activeBookId'), 'book-2');
    const first = JSON.parse(page.invocations[2].args.book);
    assert.equal(first.book.title, 'One');
    assert.equal(first.settings.theme, 'warm-light');
  });

  await t.test('a failed write keeps the legacy file', async () => {
    const page = await legacyPage({ books: [entry('book-1', 'One'), entry('book-2', 'Two')], activeBookId: 'book-1' },
      async (args) => { if (args.bookId === 'book-2') throw 'refused'; });
    assert.equal(page.result, true);
    assert.deepEqual(page.calls, ['load_books', 'load_legacy_book', 'save_book book-1', 'save_book book-2']);
  });

  await t.test('an empty aggregate installs nothing, writes nothing and keeps the file', async () => {
    const page = await legacyPage({ books: [], activeBookId: null });
    assert.equal(page.result, true);
    assert.deepEqual(page.calls, ['load_books', 'load_legacy_book']);
    assert.equal(page.run('books.length'), 0);
  });

  await t.test('a bare manuscript becomes one book titled by it', async () => {
    const page = await legacyPage({ title: 'Old Novel', items: [{ id: 's-1', type: 'scene', title: 'Start' }] });
    assert.equal(page.result, true);
    assert.equal(page.run('books.length'), 1);
    assert.match(page.run('activeBookId'), /^book-\d+$/);
    assert.equal(page.run('books[0].title'), 'Old Novel');
    assert.deepEqual(page.calls.slice(-1), ['delete_legacy_book']);
    const saved = JSON.parse(page.invocations.find((call) => call.name === 'save_book').args.book);
    assert.equal(saved.book.manuscript.title, 'Old Novel');
  });

  await t.test('anything else is not a library', async () => {
    const page = await legacyPage({ title: '', items: [] });
    assert.equal(page.result, false);
    assert.deepEqual(page.calls, ['load_books', 'load_legacy_book']);
  });
});

// The whole page on a store of book records: started as the program starts it.
async function loadStudio(store) {
  const page = await loadPage({
    commands: {
      storage_configured: () => true,
      google_drive_connected: () => false,
      google_drive_excluded_books: () => [],
      google_drive_auto_sync_enabled: () => false,
      load_books: () => Object.values(store),
      load_legacy_book: () => null,
      save_book: (args) => { store[args.bookId] = args.book; return null; },
    },
  });
  await page.run('bootstrapApplication()');
  page.text = (id) => page.document.getElementById(id).textContent;
  return page;
}

test('the page starts, creates and copies books, and finds them again after a restart', async () => {
  const store = {};
  const page = await loadStudio(store);
  assert.equal(page.text('book-library-count'), '0 books');
  assert.equal(page.text('book-library-grid'), 'No books match your search.');
  assert.equal(page.document.getElementById('app-loading').style.display, 'none');
  assert.equal(page.text('project-title'), 'No book open');

  page.document.getElementById('new-book-title').value = '  <b>Bold</b> Title ';
  await page.run('createNewBook(new Event("submit"))');
  assert.equal(page.document.body.classList.contains('home-page'), false);
  assert.equal(page.text('project-title'), '<b>Bold</b> Title', 'titles enter the page as text');
  await page.run('copyBookFromLibrary(activeBookId)');
  page.run('goHome()');
  const headings = [...page.document.querySelectorAll('#book-library-grid h3')].map((heading) => heading.textContent);
  assert.deepEqual(headings.sort(), ['<b>Bold</b> Title', '<b>Bold</b> Title (Copy)']);
  assert.equal(page.document.querySelector('#book-library-grid b'), null);
  assert.deepEqual(page.errors, []);

  const restarted = await loadStudio(store);
  assert.equal(restarted.text('book-library-count'), '2 books');
  // The newest book (the copy) is open behind the library.
  assert.equal(restarted.run('books.find((book) => book.id === activeBookId).title'), '<b>Bold</b> Title (Copy)');
  const records = Object.values(store).map((text) => JSON.parse(text));
  for (const record of records) {
    assert.deepEqual(record.book.manuscript.items.map((item) => item.rootSection), ['character', 'location', 'notes', 'research']);
  }
});
