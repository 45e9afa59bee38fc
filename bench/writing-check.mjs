// Writing check on a 10,000-word document in the real program: the time from
// the button press to the marks shown (the next frame), against the checker's
// own lint of the same text through the same linter in the same run. The
// first load (the bundle's import, the linter's setup) is printed apart.
// Goal: the check takes at most 1.5 x the lint alone (medians).
//
// Run: bash bench/writing-check.sh   (needs the test build)
import { launchApp, removeDirs } from '../tests/e2e/harness.mjs';
import { closeApp, createBook } from '../tests/e2e/helpers.mjs';

const WORDS = 10_000;
const RUNS = 7;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await launchApp({ width: 1280, height: 800 });
try {
  const { driver } = app;
  await createBook(driver, 'Check Bench');
  // One document of 100-word paragraphs; every twentieth word misspelt and
  // every paragraph with one agreement slip.
  await driver.executeScript(`
    const words = ['the', 'quiet', 'harbour', 'light', 'fell', 'across', 'water', 'while', 'ships', 'waited', 'for', 'morning', 'and', 'a', 'sailor', 'counted', 'ropes', 'near', 'old', 'stones'];
    const paragraphs = [];
    for (let p = 0; p < ${WORDS} / 100; p += 1) {
      const list = ['We', 'was', 'there.'];
      for (let i = 3; i < 100; i += 1) list.push(i % 20 === 0 ? 'speling' : words[(p * 7 + i) % words.length]);
      paragraphs.push('<p>' + list.join(' ') + '.</p>');
    }
    manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection);
    manuscriptData.items.unshift({ id: 'f', type: 'folder', title: 'F', expanded: true, content: '', children: [
      { id: 'long', type: 'scene', title: 'Long', status: 'To Do', content: paragraphs.join('') },
    ] });
    renderBinderTree();
    selectItem('long');`);

  const firstLoad = await driver.executeAsyncScript(`const done = arguments[0];
    (async () => {
      const begun = performance.now();
      await import(new URL('vendor/harper.bundle.mjs', document.baseURI).href);
      const imported = performance.now();
      await window.harperGrammarReady;
      done({ importMs: imported - begun, setupMs: performance.now() - imported });
    })().catch((error) => done({ error: String(error) }));`);
  if (firstLoad.error) throw new Error(firstLoad.error);

  const result = await driver.executeAsyncScript(`const [runs, done] = arguments;
    (async () => {
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const checker = await window.harperGrammarReady;
      const text = getActiveScenePlainText();
      const button = document.querySelector('[data-editor-command="writing-check"]');
      // Warm both paths once.
      await checker.lint(text);
      button.click();
      while (writingCheckInFlight) await new Promise((resolve) => setTimeout(resolve, 0));
      const lint = [];
      const check = [];
      let marks = 0;
      let issues = 0;
      for (let run = 0; run < runs; run += 1) {
        let begun = performance.now();
        const lints = await checker.lint(text);
        lint.push(performance.now() - begun);
        issues = lints.length;
        begun = performance.now();
        const running = checkWritingWithHarper();
        await running;
        await nextFrame();
        check.push(performance.now() - begun);
        marks = document.querySelectorAll('#primary-editor [data-writing-check]').length;
      }
      done({ lint, check, marks, issues, chars: text.length });
    })().catch((error) => done({ error: String(error) }));`, RUNS);
  if (result.error) throw new Error(result.error);

  const lintMedian = median(result.lint);
  const checkMedian = median(result.check);
  console.log(`document: ${WORDS.toLocaleString('en')} words, ${result.chars.toLocaleString('en')} characters; ${result.issues} lints, ${result.marks} marks shown`);
  console.log(`first load: import ${firstLoad.importMs.toFixed(0)} ms, linter setup ${firstLoad.setupMs.toFixed(0)} ms`);
  console.log(`lint alone: median ${lintMedian.toFixed(1)} ms (runs: ${result.lint.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`press to marks shown: median ${checkMedian.toFixed(1)} ms (runs: ${result.check.map((v) => v.toFixed(0)).join(', ')})`);
  const ratio = checkMedian / lintMedian;
  console.log(`ratio ${ratio.toFixed(2)} x (goal at most 1.5 x): ${ratio <= 1.5 ? 'met' : 'NOT met'}`);
} finally {
  await closeApp(app, removeDirs);
}
