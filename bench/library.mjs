// Library benchmark through the real program (test build):
//  - start-up until the first frame painted after the library's cards are laid
//    out, with 200 books of about 40,000 words each, beside the start of an
//    empty library; the two kinds of start take turns, RUNS of each; for
//    each kind, the longest gap between frames from the moment the page can
//    be watched, and the memory the full start touches first beyond the
//    empty one (minor page faults), beside what first writes cost here;
//  - the stages of loading that library, and the longest time the window did
//    not draw while the loading overlay showed (a reload of the library in the
//    page, the way the start loads it, with every frame timed; unlike the
//    start, it finds no books read ahead, so it decrypts them again);
//  - saveStateToStorage round trips of a 150,000-word book, beside native
//    saves of the same record text through the bridge; each is timed from a
//    page that has drawn what the last save changed, the two kinds taking
//    turns at going first.
// The web process uses a private shader cache, warmed by one start of each
// kind before timing. Run with: bash bench/library.sh
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { launchApp, makeDirs, removeDirs, waitForStudio } from '../tests/e2e/harness.mjs';

const BOOKS = 200;
const BOOK_WORDS = 40_000;
const BIG_WORDS = 150_000;
// A save's time varies from run to run, so many are timed.
const SAVE_RUNS = 15;
const RUNS = Number(process.argv[3]) || 9;
const NATIVE_STAGES = process.argv[2];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shaderCache = mkdtempSync(join(tmpdir(), 'quorvel-shaders-'));
const env = { MESA_SHADER_CACHE_DISABLE: 'false', MESA_SHADER_CACHE_DIR: shaderCache };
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

// Starts the program and returns the time from the launch to the first frame
// painted once the overlay is gone and the expected cards are laid out, and
// the longest gap between frames from the moment the check could begin
// (page time `watchedFrom`) until then.
async function timeStart(dirs, expectedCards) {
  const start = Date.now();
  const app = await launchApp({ dirs, env, waitForPage: false });
  try {
    await waitForStudio(app.driver, 60000);
    await app.driver.manage().setTimeouts({ script: 120000 });
    const seen = await app.driver.executeAsyncScript(`
      const [expected, done] = arguments;
      const watchedFrom = performance.now();
      let last = watchedFrom;
      let longestGap = 0;
      const check = () => {
        const at = performance.now();
        longestGap = Math.max(longestGap, at - last);
        last = at;
        const overlay = document.getElementById('app-loading');
        if (getComputedStyle(overlay).display === 'none'
          && document.querySelectorAll('#book-library-grid article').length === expected) {
          document.body.offsetHeight;
          // Tasks run after the frame that this callback is part of is painted.
          requestAnimationFrame(() => setTimeout(() => {
            longestGap = Math.max(longestGap, performance.now() - last);
            done({ painted: performance.timeOrigin + performance.now(), longestGap, watchedFrom });
          }));
        } else {
          requestAnimationFrame(check);
        }
      };
      check();`, expectedCards);
    return { app, ms: seen.painted - start, longestGap: seen.longestGap, watchedFrom: seen.watchedFrom, faults: pageFaults(app) };
  } catch (error) {
    await app.quit();
    throw error;
  }
}

// Minor page faults so far of the program and of its web process (a child of
// the program), from /proc.
function pageFaults(app) {
  const fields = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // After the name in parentheses: state, parent, ..., the minor faults 8th.
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  };
  const program = Number(readFileSync(join(dirname(app.logFile), 'program.pid'), 'utf8'));
  const web = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).find((pid) => {
    try {
      return Number(fields(pid)[1]) === program && readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
  return { program: Number(fields(program)[7]), web: web ? Number(fields(web)[7]) : NaN };
}

// What a first write to fresh memory costs on this machine, against writing
// the same memory again, in ms per MB.
function freshMemoryCost() {
  const size = 256 << 20;
  const buffer = Buffer.allocUnsafeSlow(size);
  let at = performance.now();
  buffer.fill(1);
  const first = (performance.now() - at) / 256;
  at = performance.now();
  buffer.fill(2);
  return { first, again: (performance.now() - at) / 256 };
}

// Reloads the library in the page the way the start does, timing each stage
// and every frame while the loading overlay shows.
const RELOAD = `
  const done = arguments[0];
  const now = () => performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  (async () => {
    setAppLoading(true, 'Loading library…');
    await frame();
    let longest = 0;
    let longestAfter = 0;
    let arrived = false;
    let last = now();
    let watching = true;
    const watch = () => {
      const at = now();
      longest = Math.max(longest, at - last);
      if (arrived) longestAfter = Math.max(longestAfter, at - last);
      last = at;
      if (watching) raf(watch);
    };
    const requestFrame = window.requestAnimationFrame;
    const raf = requestFrame.bind(window);
    raf(watch);
    const stage = {};
    const parse = JSON.parse;
    let parsing = 0;
    // Records are parsed as the pieces arrive; this much of it before the answer was in.
    let parsedWhileDelivered = 0;
    // The time the load waits for frames between its slices of work.
    let waiting = 0;
    const t0 = now();
    try {
      JSON.parse = (text, reviver) => { const at = now(); const value = parse(text, reviver); parsing += now() - at; return value; };
      window.requestAnimationFrame = (callback) => {
        const asked = now();
        return raf((time) => { waiting += now() - asked; callback(time); });
      };
      await restoreLibraryFromFolder(async (name, args, options) => {
        const at = now();
        const value = await nativeBridge.invoke(name, args, options);
        if (name === 'load_books') {
          stage.received = now() - at;
          parsedWhileDelivered = parsing;
          stage.gapWhileDelivered = Math.max(longest, now() - last);
          arrived = true;
        }
        return value;
      });
    } finally {
      JSON.parse = parse;
      window.requestAnimationFrame = requestFrame;
    }
    stage.parsed = parsing;
    stage.parsedWhileDelivered = parsedWhileDelivered;
    stage.waited = waiting;
    stage.restored = now() - t0 - stage.received - (parsing - parsedWhileDelivered) - waiting;
    // As the start: the library is drawn after the next frame, and the view
    // shown without drawing it again.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    let at = now();
    renderBookLibrary();
    stage.firstDraw = now() - at;
    at = now();
    setAppLoading(false);
    goHome(true);
    stage.secondDraw = now() - at;
    at = now();
    getComputedStyle(document.querySelector('#book-library-grid article:last-child')).color;
    stage.style = now() - at;
    at = now();
    document.body.offsetHeight;
    stage.layout = now() - at;
    at = now();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    stage.firstFrame = now() - at;
    watching = false;
    stage.longestGap = Math.max(longest, now() - last);
    stage.gapAfterDelivered = Math.max(longestAfter, now() - last);
    stage.cards = document.querySelectorAll('#book-library-grid article').length;
    return stage;
  })().then(done, (error) => done({ error: String(error) }));`;

async function main() {
  const emptyDirs = makeDirs();
  const fullDirs = makeDirs();
  try {
    // Fill the library once through the program's own save command.
    const setup = await launchApp({ dirs: fullDirs, env });
    await setup.driver.manage().setTimeouts({ script: 600000 });
    const libraryBytes = await setup.driver.executeAsyncScript(`
      const [count, words, done] = arguments;
      ${MAKE_MANUSCRIPT}
      (async () => {
        const settings = { typography: {}, theme: 'warm-light', macros: [] };
        let bytes = 0;
        for (let i = 0; i < count; i += 1) {
          const title = 'Benchmark Book ' + (i + 1);
          const book = { id: 'book-' + (1700000000000 + i), title, manuscript: makeManuscript(title, words, i), modifiedAt: 1700000000000 + i };
          const record = JSON.stringify({ book, settings });
          bytes += new TextEncoder().encode(record).length;
          await nativeBridge.invoke('save_book', { bookId: book.id, book: record, passphrase: null });
        }
        return bytes;
      })().then(done, (error) => done(String(error)));`, BOOKS, BOOK_WORDS);
    await setup.quit();
    if (typeof libraryBytes !== 'number') throw new Error(libraryBytes);

    // Warm the shader cache and the file cache with one start of each kind.
    for (const [dirs, cards] of [[emptyDirs, 0], [fullDirs, BOOKS]]) {
      const { app } = await timeStart(dirs, cards);
      await app.quit();
    }

    const emptyStarts = [];
    const fullStarts = [];
    const stages = [];
    for (let run = 0; run < RUNS; run += 1) {
      const emptyStart = await timeStart(emptyDirs, 0);
      emptyStarts.push(emptyStart);
      await emptyStart.app.quit();
      const fullStart = await timeStart(fullDirs, BOOKS);
      fullStarts.push(fullStart);
      try {
        const stage = await fullStart.app.driver.executeAsyncScript(RELOAD);
        if (stage.error) throw new Error(stage.error);
        if (stage.cards !== BOOKS) throw new Error('the reload drew ' + stage.cards + ' cards');
        stages.push(stage);
      } finally {
        await fullStart.app.quit();
      }
    }

    // The native stages, on the same library.
    const native = JSON.parse(execFileSync(NATIVE_STAGES, [String(RUNS)], {
      env: { ...process.env, HOME: fullDirs.home, XDG_CONFIG_HOME: fullDirs.configHome, XDG_DATA_HOME: fullDirs.dataHome },
      encoding: 'utf8',
    }));

    // Save round trips in an empty library with one big book open.
    const app = await launchApp({ dirs: emptyDirs, env });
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
        // Each save starts once the page has drawn what the last one changed.
        const settle = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50))));
        const savePage = async () => {
          await settle();
          const t = performance.now();
          await saveStateToStorage();
          page.push(performance.now() - t);
        };
        const saveNative = async () => {
          const record = JSON.stringify({ book: books[0], settings: getLibrarySettings() });
          bytes = record.length;
          await settle();
          const t = performance.now();
          await nativeBridge.invoke('save_book', { bookId: 'book-1800000000000', book: record, passphrase: null });
          native.push(performance.now() - t);
        };
        // Each kind goes first in half the runs, so neither gains from the order.
        for (let i = 0; i < runs; i += 1) {
          if (i % 2 === 0) {
            await savePage();
            await saveNative();
          } else {
            await saveNative();
            await savePage();
          }
        }
        return { page, native, bytes };
      })().then(done, (error) => done({ error: String(error) }));`, BIG_WORDS, SAVE_RUNS);
    await app.quit();
    if (saves.error) throw new Error(saves.error);

    const fmt = (ms) => ms.toFixed(0) + ' ms';
    const full = fullStarts.map((start) => start.ms);
    const empty = emptyStarts.map((start) => start.ms);
    const startFull = median(full);
    const startEmpty = median(empty);
    const savePage = median(saves.page);
    const saveNative = median(saves.native);
    const stageMedian = (key) => median(stages.map((stage) => stage[key]));
    const readDecrypt = median(native.readDecrypt);
    const answerBuilt = median(native.answerBuilt);
    const line = (label, value, note = '') => console.log('  ' + label.padEnd(40) + fmt(value).padStart(9) + (note ? '  ' + note : ''));
    console.log(`library: ${BOOKS} books x ${BOOK_WORDS} words, ${(libraryBytes / 1e6).toFixed(1)} MB of record text; ${RUNS} runs of each start, taking turns`);
    line('full start (to the first frame)', startFull, '(runs: ' + full.map(fmt).join(', ') + ')');
    line('empty start', startEmpty, '(runs: ' + empty.map(fmt).join(', ') + ')');
    line('difference', startFull - startEmpty, '(goal: at most 700 ms)');
    for (const [label, starts] of [['full', fullStarts], ['empty', emptyStarts]]) {
      line(`longest frame gap, ${label} start`, median(starts.map((start) => start.longestGap)),
        `(worst ${fmt(Math.max(...starts.map((start) => start.longestGap)))}; watched from ${fmt(median(starts.map((start) => start.watchedFrom)))} after navigation)`);
    }
    // The memory the full start touches first, beyond what the empty one does,
    // and what touching it costs here.
    const extraMB = (key) => (median(fullStarts.map((start) => start.faults[key]))
      - median(emptyStarts.map((start) => start.faults[key]))) * 4096 / 2 ** 20;
    const fresh = freshMemoryCost();
    console.log(`  fresh pages touched beyond the empty start: web process ${extraMB('web').toFixed(0)} MB`
      + ` (about ${fmt(extraMB('web') * fresh.first)} here), program ${extraMB('program').toFixed(0)} MB`);
    console.log(`  first write to fresh memory here: ${fresh.first.toFixed(2)} ms per MB (writing it again: ${fresh.again.toFixed(2)} ms per MB)`);
    console.log('stages of loading the library (medians; a reload, which decrypts again: a start takes the books read ahead while the window opened):');
    line('read + decrypt (native, load_books)', readDecrypt);
    line('answer built (native, script text)', answerBuilt);
    line('delivered (the rest, to strings in page)', stageMedian('received') - readDecrypt - answerBuilt,
      '(request to strings in the page: ' + fmt(stageMedian('received')) + ')');
    line('parsed (JSON.parse of the records)', stageMedian('parsed'),
      '(' + fmt(stageMedian('parsedWhileDelivered')) + ' of it while the pieces arrived, within "delivered")');
    line('state restored', stageMedian('restored'));
    line('  waited for frames between slices', stageMedian('waited'));
    line('first library draw', stageMedian('firstDraw'));
    line('second draw (goHome)', stageMedian('secondDraw'));
    line('style', stageMedian('style'));
    line('layout', stageMedian('layout'));
    line('first frame', stageMedian('firstFrame'));
    line('longest blocked-frame gap (median)', stageMedian('longestGap'),
      '(worst ' + fmt(Math.max(...stages.map((stage) => stage.longestGap))) + '; goal: at most 250 ms)');
    line('  until the answer had arrived', stageMedian('gapWhileDelivered'),
      '(worst ' + fmt(Math.max(...stages.map((stage) => stage.gapWhileDelivered))) + ')');
    line('  after it had arrived', stageMedian('gapAfterDelivered'),
      '(worst ' + fmt(Math.max(...stages.map((stage) => stage.gapAfterDelivered))) + ')');
    const range = (values) => `(${SAVE_RUNS} runs: ${fmt(Math.min(...values))} to ${fmt(Math.max(...values))})`;
    console.log(`saveStateToStorage, ${BIG_WORDS} words (${(saves.bytes / 1e6).toFixed(2)} MB record): ${fmt(savePage)}  ${range(saves.page)}`);
    console.log(`floor: native save_book of the same record:      ${fmt(saveNative)}  ${range(saves.native)}`);
    console.log(`  ratio ${(savePage / saveNative).toFixed(2)} x (goal: at most 1.3 x)`);
  } finally {
    removeDirs(emptyDirs);
    removeDirs(fullDirs);
    rmSync(shaderCache, { recursive: true, force: true });
  }
}

await main();
