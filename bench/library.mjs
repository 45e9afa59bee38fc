// Library benchmark through the real program (test build):
//  - start-up until the library's cards are present, with 200 books of about
//    40,000 words each, beside the start of an empty library;
//  - one saveStateToStorage round trip of a 150,000-word book, beside the
//    native save of the same record text through the bridge.
// Run with: bash bench/library.sh
import { launchApp, makeDirs, removeDirs, waitForStudio } from '../tests/e2e/harness.mjs';

const BOOKS = 200;
const BOOK_WORDS = 40_000;
const BIG_WORDS = 150_000;
const RUNS = 5;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Page-side generator: a manuscript of `words` words in chapters of
// 2,000-word documents, so every card has a real last page.
const MAKE_MANUSCRIPT = `
  function makeManuscript(title, words, seed) {
    const vocabulary = ['harbour', 'signal', 'quiet', 'lantern', 'river', 'stone', 'morning', 'letter', 'window', 'silver', 'engine', 'promise'];
    const documents = [];
    let left = words;
    let n = 0;
    while (left > 0) {
      const count = Math.min(2000, left);
      const parts = [];
      for (let i = 0; i < count; i += 1) parts.push(vocabulary[(i * 7 + n + seed) % vocabulary.length]);
      const paragraphs = [];
      for (let i = 0; i < parts.length; i += 100) paragraphs.push('<p>' + parts.slice(i, i + 100).join(' ') + '.</p>');
      documents.push({ id: 's-' + (1000 + n), type: 'scene', title: 'Scene ' + (n + 1), status: 'First Draft', synopsis: '', notes: '', content: paragraphs.join('') });
      left -= count;
      n += 1;
    }
    const folders = [];
    for (let i = 0; i < documents.length; i += 5) folders.push({ id: 'f-' + (100 + i), type: 'folder', title: 'Part ' + (i / 5 + 1), expanded: true, content: '', children: documents.slice(i, i + 5) });
    return { title, items: folders };
  }`;

async function timeStart(dirs, expectedCards) {
  const start = performance.now();
  const app = await launchApp({ dirs, waitForPage: false });
  try {
    await waitForStudio(app.driver, 60000);
    for (;;) {
      const ready = await app.driver.executeScript(`
        const overlay = document.getElementById('app-loading');
        return getComputedStyle(overlay).display === 'none'
          && document.querySelectorAll('#book-library-grid article').length === arguments[0];`, expectedCards);
      if (ready) break;
      await sleep(5);
    }
    return performance.now() - start;
  } finally {
    await app.quit();
  }
}

async function main() {
  const emptyDirs = makeDirs();
  const fullDirs = makeDirs();
  try {
    // Fill the library once through the program's own save command.
    const setup = await launchApp({ dirs: fullDirs });
    await setup.driver.manage().setTimeouts({ script: 600000 });
    await setup.driver.executeAsyncScript(`
      const [count, words, done] = arguments;
      ${MAKE_MANUSCRIPT}
      (async () => {
        const settings = { typography: {}, theme: 'warm-light', macros: [] };
        for (let i = 0; i < count; i += 1) {
          const title = 'Benchmark Book ' + (i + 1);
          const book = { id: 'book-' + (1700000000000 + i), title, manuscript: makeManuscript(title, words, i), modifiedAt: 1700000000000 + i };
          await nativeBridge.invoke('save_book', { bookId: book.id, book: JSON.stringify({ book, settings }), passphrase: null });
        }
      })().then(() => done(), (error) => done(String(error)));`, BOOKS, BOOK_WORDS);
    await setup.quit();

    const empty = [];
    const full = [];
    for (let run = 0; run < RUNS; run += 1) {
      empty.push(await timeStart(emptyDirs, 0));
      full.push(await timeStart(fullDirs, BOOKS));
    }

    // Save round trips in an empty library with one big book open.
    const app = await launchApp({ dirs: emptyDirs });
    await app.driver.manage().setTimeouts({ script: 600000 });
    const saves = await app.driver.executeAsyncScript(`
      const [words, runs, done] = arguments;
      ${MAKE_MANUSCRIPT}
      (async () => {
        const manuscript = makeManuscript('Big Book', words, 3);
        books = [{ id: 'book-1800000000000', title: 'Big Book', manuscript, modifiedAt: Date.now() }];
        activeBookId = 'book-1800000000000';
        manuscriptData = manuscript;
        await saveStateToStorage();
        const page = [];
        const native = [];
        let bytes = 0;
        for (let i = 0; i < runs; i += 1) {
          let t = performance.now();
          await saveStateToStorage();
          page.push(performance.now() - t);
          const record = JSON.stringify({ book: books[0], settings: getLibrarySettings() });
          bytes = record.length;
          t = performance.now();
          await nativeBridge.invoke('save_book', { bookId: 'book-1800000000000', book: record, passphrase: null });
          native.push(performance.now() - t);
        }
        return { page, native, bytes };
      })().then(done, (error) => done({ error: String(error) }));`, BIG_WORDS, 7);
    await app.quit();
    if (saves.error) throw new Error(saves.error);

    const fmt = (ms) => ms.toFixed(0) + ' ms';
    const startFull = median(full);
    const startEmpty = median(empty);
    const savePage = median(saves.page);
    const saveNative = median(saves.native);
    console.log(`library start, ${BOOKS} books x ${BOOK_WORDS} words: ${fmt(startFull)} (runs: ${full.map(fmt).join(', ')})`);
    console.log(`floor: empty library start:            ${fmt(startEmpty)} (runs: ${empty.map(fmt).join(', ')})`);
    console.log(`  difference ${fmt(startFull - startEmpty)} (goal: at most 2000 ms)`);
    console.log(`saveStateToStorage, ${BIG_WORDS} words (${(saves.bytes / 1e6).toFixed(2)} MB record): ${fmt(savePage)}`);
    console.log(`floor: native save_book of the same record:      ${fmt(saveNative)}`);
    console.log(`  ratio ${(savePage / saveNative).toFixed(2)} x (goal: at most 2 x)`);
  } finally {
    removeDirs(emptyDirs);
    removeDirs(fullDirs);
  }
}

await main();
