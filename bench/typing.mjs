// Typing cost in a long document: the time from an input event in the body
// to the end of its handlers, over 500 keystrokes sent through WebDriver and
// timed in the page, and a save of the typed book once the autosave is done
// (the work the autosave does, timed from outside the page's state area).
// Then the same document with the split pane: closed, open on the typed
// document, and closed while still on it, each with the input handler's and
// the key-press-to-next-frame p95, checked against the closed pane's.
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

  const editor = await driver.findElement(By.id('primary-editor'));
  const text = 'type '.repeat(KEYSTROKES / 5);
  for (let sent = 0; sent < text.length; sent += 50) await editor.sendKeys(text.slice(sent, sent + 50));
  await sleep(600);
  await driver.wait(async () => evaluate(driver,
    `autosaveTimer === null && document.getElementById('save-indicator-text').textContent === 'Saved'`), 30000);
  await driver.executeAsyncScript('const done = arguments[0]; saveStateToStorage().then(() => done());');
  const input = await evaluate(driver, 'window.__benchInput');
  const frame = await evaluate(driver, 'window.__benchFrame');
  const selection = await evaluate(driver, 'window.__benchSelection');
  const saves = await evaluate(driver, 'window.__benchSave');
  const words = await evaluate(driver, `document.getElementById('editor-word-count').textContent`);
  return { input: summary(input), selection: summary(selection), frame: summary(frame), saves, words };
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
