// Typing cost in a long document: the time from an input event in the body
// to the end of its handlers, over 500 keystrokes sent through WebDriver and
// timed in the page, and a save of the typed book once the autosave is done
// (the work the autosave does, timed from outside the page's state area).
// Then the same document with the split pane: closed, open on the typed
// document, and closed while still on it, each with the input handler's and
// the key-press-to-next-frame p95, checked against the closed pane's. Last,
// the first key press after the document comes to show in both surfaces (the
// pane opened on it, the pane switched to it, the body switched to it), each
// showing run several times, apart from the keys that follow it, against the
// same bounds.
//
// Run: bash bench/typing.sh   (needs the test build; --panes: the split pane only)
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from '../tests/e2e/harness.mjs';
import { closeApp, createBook, evaluate, sleep } from '../tests/e2e/helpers.mjs';

const KEYSTROKES = 500;
const SCENARIOS = [
  { documentWords: 100_000, bookWords: 300_000 },
  { documentWords: 100_000, bookWords: 100_000 },
  { documentWords: 1_000, bookWords: 300_000 },
];

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return {
    n: sorted.length,
    median: percentile(sorted, 0.5),
    p95: percentile(sorted, 0.95),
    max: sorted.at(-1),
  };
}

const format = (stats) => `median ${stats.median.toFixed(2)} ms, p95 ${stats.p95.toFixed(2)} ms, max ${stats.max.toFixed(2)} ms (n=${stats.n})`;

async function buildBook(driver, { documentWords, bookWords }) {
  // Builds the book in the page: one long document and others that make up
  // the rest of the words, in paragraphs of 100 words.
  await driver.executeScript(`
    const [documentWords, bookWords] = arguments;
    const paragraph = (n, seed) => '<p>' + Array.from({ length: n }, (_, i) => 'word' + ((seed + i) % 997)).join(' ') + '</p>';
    const body = (words) => Array.from({ length: Math.ceil(words / 100) }, (_, i) => paragraph(Math.min(100, words - i * 100), i)).join('');
    const folder = { id: 'f-bench', type: 'folder', title: 'Bench', expanded: true, content: '', children: [] };
    folder.children.push({ id: 's-bench-long', type: 'scene', title: 'Long', status: 'To Do', content: body(documentWords) });
    let rest = bookWords - documentWords;
    for (let index = 0; rest > 0; index += 1) {
      const words = Math.min(5000, rest);
      folder.children.push({ id: 's-bench-' + index, type: 'scene', title: 'Other ' + index, status: 'To Do', content: body(words) });
      rest -= words;
    }
    manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection);
    manuscriptData.items.unshift(folder);
    renderBinderTree();
    selectItem('s-bench-long');`, documentWords, bookWords);
  await driver.executeAsyncScript('const done = arguments[0]; saveStateToStorage().then(() => done());');
}

async function runScenario(driver, scenario) {
  await buildBook(driver, scenario);
  return measureTyping(driver);
}

// Types 500 keys in the middle of the long document and reads the timings.
async function measureTyping(driver) {
  await prepareTyping(driver);
  await sendText(driver, 'type '.repeat(KEYSTROKES / 5));
  const { input, frame, selection, saves, words } = await finishTyping(driver);
  return { input: summary(input), selection: summary(selection), frame: summary(frame), saves, words };
}

// Installs the timing listeners once, empties the figures and puts the caret
// in the middle of the long document.
async function prepareTyping(driver) {
  await driver.executeScript(`
    window.__benchInput = [];
    window.__benchSave = [];
    window.__benchSelection = [];
    window.__benchFrame = [];
    if (!window.__benchInstalled) {
      window.__benchInstalled = true;
      let started = 0;
      window.addEventListener('input', (event) => {
        if (event.target.id === 'primary-editor') started = performance.now();
      }, true);
      window.addEventListener('input', (event) => {
        if (event.target.id === 'primary-editor') window.__benchInput.push(performance.now() - started);
      });
      // The selection-change handlers (toolbar state included) run after
      // each keystroke: from the window's capturing listener to a listener
      // on the document added after the page's own.
      let selectionStarted = 0;
      window.addEventListener('selectionchange', () => { selectionStarted = performance.now(); }, true);
      document.addEventListener('selectionchange', () => {
        if (window.__benchSelection) window.__benchSelection.push(performance.now() - selectionStarted);
      });
      // Key press to the next drawn frame: from the key's dispatch to a task
      // posted from the next animation frame, which runs once that frame's
      // style, layout and paint are done. (WebDriver hands the page a batch
      // of keys at once, so the keys' own time stamps would count the wait
      // behind the rest of the batch.)
      const frameDone = new MessageChannel();
      const pressed = [];
      frameDone.port1.onmessage = () => {
        const now = performance.now();
        for (const at of pressed.splice(0)) window.__benchFrame.push(now - at);
      };
      window.addEventListener('keydown', (event) => {
        if (event.target.id !== 'primary-editor') return;
        pressed.push(performance.now());
        requestAnimationFrame(() => frameDone.port2.postMessage(null));
      }, true);
      const save = window.saveStateToStorage;
      window.saveStateToStorage = function (...args) {
        const begun = performance.now();
        const pending = save.apply(this, args);
        const blocking = performance.now() - begun;
        return pending.then((result) => {
          window.__benchSave.push({ blocking, total: performance.now() - begun });
          return result;
        });
      };
    }
    // The caret in the middle of the document.
    const editor = document.getElementById('primary-editor');
    const middle = editor.children[Math.floor(editor.children.length / 2)];
    editor.focus();
    const range = document.createRange();
    range.setStart(middle.firstChild, 0);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);`);
}

async function sendText(driver, text) {
  const editor = await driver.findElement(By.id('primary-editor'));
  for (let sent = 0; sent < text.length; sent += 50) await editor.sendKeys(text.slice(sent, sent + 50));
}

// Waits for the autosave and a save of the book, then reads the raw figures,
// one entry per key in the order typed.
async function finishTyping(driver) {
  await sleep(600);
  await driver.wait(async () => evaluate(driver,
    `autosaveTimer === null && document.getElementById('save-indicator-text').textContent === 'Saved'`), 30000);
  await driver.executeAsyncScript('const done = arguments[0]; saveStateToStorage().then(() => done());');
  return {
    input: await evaluate(driver, 'window.__benchInput'),
    frame: await evaluate(driver, 'window.__benchFrame'),
    selection: await evaluate(driver, 'window.__benchSelection'),
    saves: await evaluate(driver, 'window.__benchSave'),
    words: await evaluate(driver, `document.getElementById('editor-word-count').textContent`),
  };
}

// The split pane's three states on the typed document.
const PANE_STATES = [
  { key: 'a', label: 'pane closed', setUp: `if (isSplitScreen) toggleSplitScreen(); loadSecondaryScene('');` },
  { key: 'b', label: 'pane open on the same document', setUp: `if (!isSplitScreen) toggleSplitScreen(); loadSecondaryScene('s-bench-long');` },
  { key: 'c', label: 'pane closed while still on the typed document', setUp: `if (isSplitScreen) toggleSplitScreen();` },
];
const FRAME_MS = 1000 / 60;

// Within bounds: at most 1.5 times the closed pane's figure, or less than one
// 60 Hz frame above it.
const withinBounds = (value, reference) => value <= reference * 1.5 || value - reference < FRAME_MS;

async function runPaneStates(driver) {
  await buildBook(driver, { documentWords: 100_000, bookWords: 100_000 });
  const results = {};
  for (const state of PANE_STATES) {
    await driver.executeScript(`selectItem('s-bench-long'); ${state.setUp}`);
    await sleep(300);
    results[state.key] = await measureTyping(driver);
  }
  console.log('split pane, document of 100,000 words:');
  for (const state of PANE_STATES) {
    const { input, frame } = results[state.key];
    let line = `  (${state.key}) ${state.label}: input handler p95 ${input.p95.toFixed(2)} ms, key press to next frame p95 ${frame.p95.toFixed(2)} ms`;
    if (state.key !== 'a') {
      const inputOk = withinBounds(input.p95, results.a.input.p95);
      const frameOk = withinBounds(frame.p95, results.a.frame.p95);
      line += ` — within 1.5x or one frame of (a): input ${inputOk ? 'yes' : 'NO'}, frame ${frameOk ? 'yes' : 'NO'}`;
    }
    console.log(line);
  }
  await runShowings(driver, results.a);
}

// Ways of coming to show the long document in both surfaces: each run sets up
// the state before (setUp), shows (show), presses one key in the body, then
// the rest of the keys. The pane's and the body's loads are the ones the
// chooser, the toggle and the binder make. The first row has the pane closed:
// what the first key press after the body loads the document costs without
// the pane, for comparison; it is not part of the check.
const SHOWINGS = [
  { label: 'for comparison, pane closed: body switched to the document', reference: true,
    setUp: `if (isSplitScreen) toggleSplitScreen(); loadSecondaryScene(''); selectItem('s-bench-short');`,
    show: `selectItem('s-bench-long');` },
  { label: 'pane opened and set to the body\'s document',
    setUp: `if (activeItemId !== 's-bench-long') selectItem('s-bench-long'); if (isSplitScreen) toggleSplitScreen(); loadSecondaryScene('');`,
    show: `toggleSplitScreen(); loadSecondaryScene('s-bench-long');` },
  { label: 'pane switched to the body\'s document',
    setUp: `if (activeItemId !== 's-bench-long') selectItem('s-bench-long'); if (!isSplitScreen) toggleSplitScreen(); loadSecondaryScene('s-bench-short');`,
    show: `loadSecondaryScene('s-bench-long');` },
  { label: 'body switched to the pane\'s document',
    setUp: `selectItem('s-bench-short'); if (!isSplitScreen) toggleSplitScreen(); loadSecondaryScene('s-bench-long');`,
    show: `selectItem('s-bench-long');` },
];
const SHOWING_RUNS = 5;
const KEYS_AFTER_FIRST = 20;

async function runShowings(driver, closed) {
  await driver.executeScript(`findItemById('f-bench').children.push(
    { id: 's-bench-short', type: 'scene', title: 'Short', status: 'To Do', content: '<p>A short document.</p>' });
    renderBinderTree();`);
  console.log(`first key press after the long document comes to show in both surfaces (${SHOWING_RUNS} runs each, then ${KEYS_AFTER_FIRST} more keys), beside (a)'s p95: input handler ${closed.input.p95.toFixed(2)} ms, key press to next frame ${closed.frame.p95.toFixed(2)} ms:`);
  let allWithin = true;
  for (const showing of SHOWINGS) {
    const first = { input: [], frame: [] };
    const rest = { input: [], frame: [] };
    for (let run = 0; run < SHOWING_RUNS; run += 1) {
      await driver.executeScript(showing.setUp);
      await sleep(300);
      await driver.executeScript(showing.show);
      await sleep(500);
      await prepareTyping(driver);
      await sendText(driver, 'x');
      await sleep(300);
      await sendText(driver, ' type'.repeat(KEYS_AFTER_FIRST / 5));
      const figures = await finishTyping(driver);
      first.input.push(figures.input[0]);
      first.frame.push(figures.frame[0]);
      rest.input.push(...figures.input.slice(1));
      rest.frame.push(...figures.frame.slice(1));
    }
    const firstInput = summary(first.input);
    const firstFrame = summary(first.frame);
    const restInput = summary(rest.input);
    const restFrame = summary(rest.frame);
    const within = [
      withinBounds(firstInput.max, closed.input.p95), withinBounds(firstFrame.max, closed.frame.p95),
      withinBounds(restInput.p95, closed.input.p95), withinBounds(restFrame.p95, closed.frame.p95),
    ].every(Boolean);
    if (!showing.reference) allWithin &&= within;
    const samples = (values) => values.map((value) => value.toFixed(1)).join(', ');
    console.log(`  ${showing.label}:`);
    console.log(`    first press: input handler ${samples(first.input)} ms (max ${firstInput.max.toFixed(2)}), key press to next frame ${samples(first.frame)} ms (max ${firstFrame.max.toFixed(2)})`);
    console.log(`    the rest: input handler p95 ${restInput.p95.toFixed(2)} ms, key press to next frame p95 ${restFrame.p95.toFixed(2)} ms (n=${restInput.n})`);
    console.log(`    within 1.5x or one frame of (a): ${within ? 'yes' : 'NO'}`);
  }
  console.log(`check: every key press, the first included (the rest by their p95), within 1.5x of the pane-closed p95 or less than one 60 Hz frame above it: ${allWithin ? 'yes' : 'NO'}`);
}

const app = await launchApp({ width: 1280, height: 800 });
try {
  const { driver } = app;
  await createBook(driver, 'Typing Bench');
  for (const scenario of process.argv.includes('--panes') ? [] : SCENARIOS) {
    const result = await runScenario(driver, scenario);
    console.log(`document ${scenario.documentWords.toLocaleString('en')} words in a book of ${scenario.bookWords.toLocaleString('en')} words (${result.words} after typing):`);
    console.log(`  input handler: ${format(result.input)}`);
    console.log(`  selection change: ${format(result.selection)}`);
    console.log(`  key press to next frame: ${format(result.frame)}`);
    for (const save of result.saves) {
      console.log(`  save: ${save.blocking.toFixed(1)} ms on the page's thread, ${save.total.toFixed(1)} ms until written`);
    }
  }
  await runPaneStates(driver);
} finally {
  await closeApp(app, removeDirs);
}
