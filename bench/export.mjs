// Export speed and the window's frames. First the frames: with a
// 150,000-word book open, the longest gap between drawn frames while the
// export dialog opens, and while a PDF export runs from pressing "Export
// book" until the dialog closes (goal: at most 250 ms), with that export's
// time; the first run, then each of 5 more and their median. Twice: the book
// of 60 documents with its first document in the editor, and the same words
// as one document shown whole in the editor, each in a newly started
// program, so that the first opening is the program's first.
//
// Where the first opening's time goes: the page's thread is held only
// 100-270 ms of it; the rest is the web view's GL drawing (software GL under
// Xvfb) compiling the shaders for what the dialog is the first thing to draw,
// on the compositor's thread and the raster worker (1.6-2.2 s of compiling in
// perf). It is the same with the editor hidden, with no backdrop blur, no
// shadow, no rounded corners, no focus ring, no scrolling areas or without
// the dialog's event listeners. An empty modal dialog compiles about 0.2 s,
// one with the dialog's style, or a hand-made copy of its header, footer and
// controls, about 0.6-0.7 s; the dialog itself, even with everything but its
// empty footer hidden, about 1.9 s. The web view drawing without GL
// (WEBKIT_DISABLE_COMPOSITING_MODE=1) opens it with no stall, but drops the
// backdrop's blur. Later openings in the same program do not stall this way.
//
// Then the speed alone: a 150,000-word book (60 documents of 25 paragraphs of 100
// words, some bold and italic, in one folder) built in the page and exported
// to every format, timed in the page from compiling to the file's bytes:
// the first run in a freshly loaded page (module loading included), then the
// median of 5. Then the same exports through the export dialog, from
// pressing "Export book" to the save command's answer (a stand-in zenity
// answers a path at once). The floor is soffice converting the same text as
// one HTML file, with a throwaway profile after one warm-up, median of 5.
//
// Run: bash bench/export.sh   (needs the test build and soffice)
//      bash bench/export.sh --frames   (only the frame figures, first)
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, makeDirs, removeDirs, waitForStudio } from '../tests/e2e/harness.mjs';
import { createBook, evaluate, waitForLibrary, waitForSaved } from '../tests/e2e/helpers.mjs';

const FORMATS = ['txt', 'md', 'multimarkdown', 'csv', 'opml', 'fdx', 'rtf', 'pdf', 'docx', 'epub'];
const RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The book, as the page and as the floor's HTML file see it.
function paragraph(documentIndex, paragraphIndex) {
  const words = Array.from({ length: 100 }, (_, i) => `word${(documentIndex * 31 + paragraphIndex * 7 + i) % 997}`);
  if (paragraphIndex % 5 === 0) words[10] = `<b>${words[10]}</b>`;
  if (paragraphIndex % 7 === 0) words[40] = `<i>${words[40]}</i>`;
  return `<p>${words.join(' ')}</p>`;
}
const documents = Array.from({ length: 60 }, (_, d) => ({
  id: `s-bench-${d}`, type: 'scene', title: `Chapter ${d + 1}`,
  content: Array.from({ length: 25 }, (_, p) => paragraph(d, p)).join(''),
}));
const manuscript = { title: 'Bench book', items: [{ id: 'f-bench', type: 'folder', title: 'Manuscript', content: '', children: documents }] };
const wholeBook = {
  title: 'Bench book in one document',
  items: [{ id: 'f-bench-whole', type: 'folder', title: 'Manuscript', content: '', children: [
    { id: 's-bench-whole', type: 'scene', title: 'The whole book', content: documents.map((entry) => entry.content).join('') },
  ] }],
};

// One export in the page: { ms, base64Ms, bytes }.
const EXPORT_SCRIPT = `
  const [manuscript, format, done] = arguments;
  const load = (path) => import(new URL(path, location.href).href);
  (async () => {
    const start = performance.now();
    const [compile, semantic] = await Promise.all([load('compile-manuscript.mjs'), load('semantic-content.mjs')]);
    const compiled = compile.compileManuscript(manuscript, {});
    let bytes;
    if (['txt', 'md', 'multimarkdown'].includes(format)) {
      const text = await load('text-export.mjs');
      const convert = format === 'txt' ? semantic.plainText : (await load('vendor/document-formats.bundle.mjs')).convertMarkdown;
      bytes = new TextEncoder().encode(text.exportText(compiled, format, convert));
    } else if (['csv', 'opml', 'fdx'].includes(format)) {
      const structured = await load('structured-export.mjs');
      bytes = new TextEncoder().encode(structured.exportStructured(compiled, format, semantic.plainText));
    } else {
      const formats = await load('vendor/document-formats.bundle.mjs');
      bytes = await formats.createDocumentFile(compiled, format, semantic.plainText, {}, semantic.richParagraphs);
    }
    const ready = performance.now();
    let binary = '';
    for (let index = 0; index < bytes.length; index += 32768) binary += String.fromCharCode(...bytes.subarray(index, index + 32768));
    const base64 = btoa(binary);
    done({ ms: ready - start, base64Ms: performance.now() - ready, bytes: bytes.length, base64: base64.length });
  })().catch((error) => done({ error: String(error && error.message || error) }));`;

// The share of the document formats' time spent compiling and parsing the
// bodies into blocks, before any writer runs.
const PARSE_SCRIPT = `
  const [manuscript, done] = arguments;
  const load = (path) => import(new URL(path, location.href).href);
  Promise.all([load('compile-manuscript.mjs'), load('semantic-content.mjs')]).then(([compile, semantic]) => {
    const start = performance.now();
    const compiled = compile.compileManuscript(manuscript, {});
    for (const section of compiled.sections[0].children) semantic.richParagraphs(section.content);
    done(performance.now() - start);
  });`;

async function exportOnce(driver, format) {
  const result = await driver.executeAsyncScript(EXPORT_SCRIPT, manuscript, format);
  if (result.error) throw new Error(`${format}: ${result.error}`);
  return result;
}

async function pageFigures() {
  const app = await launchApp();
  const figures = {};
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    for (const format of FORMATS) {
      await app.driver.navigate().refresh();
      await waitForStudio(app.driver);
      const first = await exportOnce(app.driver, format);
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) runs.push(await exportOnce(app.driver, format));
      figures[format] = {
        first: first.ms,
        median: median(runs.map((entry) => entry.ms)),
        base64: median(runs.map((entry) => entry.base64Ms)),
        bytes: first.bytes,
      };
      console.log(`${format.padEnd(13)} first ${first.ms.toFixed(0).padStart(6)} ms  median ${figures[format].median.toFixed(0).padStart(6)} ms`
        + `  (${(first.bytes / 1024).toFixed(0)} KiB; Base64 afterwards ${figures[format].base64.toFixed(0)} ms)`);
    }
    const parse = [];
    for (let run = 0; run < RUNS; run += 1) parse.push(await app.driver.executeAsyncScript(PARSE_SCRIPT, manuscript));
    figures.parse = median(parse);
    console.log(`of the document formats' time, compiling and parsing the bodies: median ${figures.parse.toFixed(0)} ms`);
  } finally {
    await app.quit();
    removeDirs(app.dirs);
  }
  return figures;
}

// Page script: presses "Export book" in the open dialog. `ended` settles
// when the dialog closes, or rejects with the status line's text when it
// shows anything but the work under way (aria-busy).
const PRESS_EXPORT = `
  const pressExportBook = (dialog) => {
    const status = dialog.querySelector('.export-status');
    const ended = new Promise((resolve, reject) => {
      dialog.addEventListener('close', resolve, { once: true });
      new MutationObserver(() => {
        if (status.getAttribute('aria-busy') !== 'true' && status.textContent !== '') reject(new Error(status.textContent));
      }).observe(status, { childList: true, characterData: true, subtree: true, attributes: true });
    });
    const start = performance.now();
    dialog.querySelector('.export-run').click();
    return { start, ended };
  };`;

// One export through the dialog, timed in the page from pressing "Export
// book" (compiling, the loss check and its confirmation, which the page
// answers, the exporter and Base64) to the save command's answer, after
// which the dialog closes. { ms } or { error } with the status text.
const DIALOG_SCRIPT = `
  const [format, done] = arguments;
  window.confirm = () => true;
  ${PRESS_EXPORT}
  (async () => {
    await openCompileExport();
    const dialog = document.querySelector('dialog.export-dialog');
    dialog.querySelector('form').elements.format.value = format;
    const { start, ended } = pressExportBook(dialog);
    await ended;
    done({ ms: performance.now() - start });
  })().catch((error) => done({ error: String(error && error.message || error) }));`;

async function dialogExportOnce(driver, format) {
  const result = await driver.executeAsyncScript(DIALOG_SCRIPT, format);
  if (result.error) throw new Error(`${format} through the dialog: ${result.error}`);
  return result.ms;
}

async function openBenchBook(driver, title = manuscript.title) {
  await waitForLibrary(driver);
  await driver.executeScript('openBook(books.find((book) => book.title === arguments[0]).id);', title);
  await driver.wait(async () => evaluate(driver, `activeView === 'editor' && Boolean(manuscriptData)`
    + ` && manuscriptData.title === ${JSON.stringify(title)}`), 20000, 'the book did not open');
}

async function storeBook(driver, book) {
  await createBook(driver, book.title);
  await driver.executeScript(`manuscriptData.items.unshift(arguments[0]); saveStateToStorage();`, book.items[0]);
  await waitForSaved(driver, 60000);
}

// The program on the bench's folders, with a stand-in zenity that answers a
// path at once.
async function launchBench(dirs) {
  const bin = join(dirs.base, 'bin');
  const app = await launchApp({
    dirs,
    env: { PATH: `${bin}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dirs.base, 'no-bus')}` },
  });
  await app.driver.manage().setTimeouts({ script: 600000 });
  return app;
}

// The program with the bench books stored.
async function launchWithBook() {
  const dirs = makeDirs();
  const bin = join(dirs.base, 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'zenity'), `#!/bin/sh\necho '${join(dirs.base, 'exported')}'\n`);
  chmodSync(join(bin, 'zenity'), 0o755);
  const app = await launchBench(dirs);
  await storeBook(app.driver, manuscript);
  await storeBook(app.driver, wholeBook);
  return { app, dirs };
}

async function dialogFigures() {
  const { app, dirs } = await launchWithBook();
  const figures = {};
  try {
    const { driver } = app;
    for (const format of FORMATS) {
      await driver.navigate().refresh();
      await waitForStudio(driver);
      await openBenchBook(driver);
      const first = await dialogExportOnce(driver, format);
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) runs.push(await dialogExportOnce(driver, format));
      figures[format] = { first, median: median(runs) };
      console.log(`${format.padEnd(13)} first ${first.toFixed(0).padStart(6)} ms  median ${figures[format].median.toFixed(0).padStart(6)} ms`);
    }
  } finally {
    await app.quit();
    removeDirs(dirs);
  }
  return figures;
}

// Frames while the window works: every requestAnimationFrame time stamp is
// kept from a few frames before the action to a moment after its end, and the
// longest gap between two of them that ends after the action started (or
// from the last one to the end) is the longest time the window drew nothing
// and took no input.
const FRAME_RECORDER = `
  window.__frameRecorder = (() => {
    const times = [];
    let running = true;
    const tick = (time) => {
      if (!running) return;
      times.push(time);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    // The page's thread alone: a message posted to itself again and again
    // runs between any two tasks, so the longest wait for it is the longest
    // stretch the thread was held.
    const turns = [];
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      if (!running) return;
      turns.push(performance.now());
      channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
    const frames = (count) => new Promise((resolve) => {
      const step = () => (count-- <= 0 ? resolve() : requestAnimationFrame(step));
      step();
    });
    return {
      frames,
      stop(since) {
        running = false;
        const end = performance.now();
        const longestGap = (list) => {
          list.push(end);
          let longest = 0;
          for (let index = 1; index < list.length; index += 1) {
            if (list[index] > since) longest = Math.max(longest, list[index] - list[index - 1]);
          }
          return longest;
        };
        return { gap: longestGap(times), held: longestGap(turns) };
      },
    };
  })();`;

// Opening the dialog from a click on the Export button: the longest frame
// gap from the click until the window has drawn three frames after the
// dialog was shown and 300 ms have passed, and the time until it is shown.
// Waiting for the frames keeps a stall of the drawing itself, which may
// last well past those 300 ms, whole in the figure.
const OPEN_SCRIPT = `
  const [done] = arguments;
  ${FRAME_RECORDER}
  (async () => {
    const recorder = window.__frameRecorder;
    await recorder.frames(5);
    const start = performance.now();
    document.getElementById('compile-export-button').click();
    while (!document.querySelector('dialog.export-dialog[open]')) await new Promise((resolve) => setTimeout(resolve, 5));
    const shown = performance.now() - start;
    await Promise.all([recorder.frames(3), new Promise((resolve) => setTimeout(resolve, 300))]);
    done({ ...recorder.stop(start), shown });
  })().catch((error) => done({ error: String(error && error.message || error) }));`;

// A PDF export through the open dialog, from pressing "Export book" until the
// dialog closes and the window has drawn three frames after: the longest
// frame gap and the time. The status line may
// show the work under way (aria-busy); any other text there is a failure.
const EXPORT_FRAMES_SCRIPT = `
  const [done] = arguments;
  window.confirm = () => true;
  ${PRESS_EXPORT}
  ${FRAME_RECORDER}
  (async () => {
    const recorder = window.__frameRecorder;
    const dialog = document.querySelector('dialog.export-dialog');
    dialog.querySelector('form').elements.format.value = 'pdf';
    await recorder.frames(5);
    const { start, ended } = pressExportBook(dialog);
    await ended;
    const ms = performance.now() - start;
    await Promise.all([recorder.frames(3), new Promise((resolve) => setTimeout(resolve, 200))]);
    done({ ...recorder.stop(start), ms });
  })().catch((error) => done({ error: String(error && error.message || error) }));`;

async function inPage(driver, script, what) {
  const result = await driver.executeAsyncScript(script);
  if (result.error) throw new Error(`${what}: ${result.error}`);
  return result;
}

// Each book in a newly started program: what the window draws for the first
// time costs most there (the web view's GL drawing builds its shaders as it
// first needs them), so the first opening is the program's first.
async function bookFrameFigures(dirs, book) {
  const figures = { open: [], exports: [] };
  const app = await launchBench(dirs);
  try {
    const { driver } = app;
    await waitForStudio(driver);
    await openBenchBook(driver, book.title);
    for (let run = 0; run <= RUNS; run += 1) {
      const open = await inPage(driver, OPEN_SCRIPT, 'opening the dialog');
      const exported = await inPage(driver, EXPORT_FRAMES_SCRIPT, 'the PDF export');
      figures.open.push(open);
      figures.exports.push(exported);
      const label = run === 0 ? 'first ' : `run ${run} `;
      console.log(`${label.padEnd(7)} opening: longest frame gap ${open.gap.toFixed(0).padStart(5)} ms, thread held ${open.held.toFixed(0).padStart(5)} ms`
        + ` (shown after ${open.shown.toFixed(0)} ms)   PDF export: longest frame gap ${exported.gap.toFixed(0).padStart(5)} ms,`
        + ` thread held ${exported.held.toFixed(0).padStart(5)} ms, export ${exported.ms.toFixed(0).padStart(5)} ms`);
    }
  } finally {
    await app.quit();
  }
  const later = (list, key) => median(list.slice(1).map((entry) => entry[key]));
  console.log(`first opening in the new program: gap ${figures.open[0].gap.toFixed(0)} ms (held ${figures.open[0].held.toFixed(0)} ms);`
    + ` median of later openings (runs 1-${RUNS}): gap ${later(figures.open, 'gap').toFixed(0)} ms (held ${later(figures.open, 'held').toFixed(0)} ms); goal at most 250 ms`);
  console.log(`median of runs 1-${RUNS}: export gap ${later(figures.exports, 'gap').toFixed(0)} ms (held ${later(figures.exports, 'held').toFixed(0)} ms; goal at most 250 ms),`
    + ` export ${later(figures.exports, 'ms').toFixed(0)} ms`);
  return figures;
}

async function frameFigures() {
  const { app, dirs } = await launchWithBook();
  await app.quit();
  const figures = {};
  try {
    console.log('The book of 60 documents, its first document in the editor:');
    figures.documents = await bookFrameFigures(dirs, manuscript);
    console.log('The same words as one document, shown whole in the editor:');
    figures.whole = await bookFrameFigures(dirs, wholeBook);
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    console.log(`(machine load average while measuring: ${load}; frames are drawn in software under Xvfb)`);
  } finally {
    removeDirs(dirs);
  }
  return figures;
}

function sofficeFloor() {
  const work = mkdtempSync(join(tmpdir(), 'quorvel-export-bench-'));
  const html = join(work, 'book.html');
  writeFileSync(html, `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${manuscript.title}</title></head><body>`
    + documents.map((entry) => `<h1>${entry.title}</h1>${entry.content}`).join('') + '</body></html>');
  const profile = `file://${join(work, 'profile')}`;
  const convert = (target) => {
    const start = performance.now();
    execFileSync('soffice', [`-env:UserInstallation=${profile}`, '--headless', '--infilter=HTML (StarWriter)', '--convert-to', target, '--outdir', join(work, 'out'), html],
      { stdio: 'ignore', timeout: 600000 });
    return performance.now() - start;
  };
  const floor = {};
  try {
    convert('txt');
    for (const target of ['txt', 'docx', 'pdf']) {
      floor[target] = median(Array.from({ length: RUNS }, () => convert(target)));
      console.log(`soffice ${target.padEnd(5)} median ${floor[target].toFixed(0).padStart(6)} ms`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return floor;
}

console.log('Frames of a 150,000-word book: opening the dialog, then a PDF export through it until the dialog closes');
await frameFigures();
if (process.argv.includes('--frames')) process.exit(0);

console.log('\nExport of a 150,000-word book (60 documents), timed in the page from compiling to the bytes');
const figures = await pageFigures();
console.log('\nThe same exports through the dialog, from "Export book" to the save command\'s answer');
const saved = await dialogFigures();
console.log('\nFloor: soffice --headless converting the same text as one HTML file');
const floor = sofficeFloor();
console.log('\nRatios (median / floor; below 1 meets the goal):');
for (const format of FORMATS) {
  const against = [`txt ${(figures[format].median / floor.txt).toFixed(3)}`];
  if (format === 'docx' || format === 'pdf') against.push(`${format} ${(figures[format].median / floor[format]).toFixed(3)}`);
  console.log(`${format.padEnd(13)} against soffice ${against.join(', against soffice ')}`);
}
console.log('\nRatios through the dialog to the saved file (median / floor; below 1 meets the goal):');
for (const format of FORMATS) {
  const against = [`txt ${(saved[format].median / floor.txt).toFixed(3)}`];
  if (format === 'docx' || format === 'pdf') against.push(`${format} ${(saved[format].median / floor[format]).toFixed(3)}`);
  console.log(`${format.padEnd(13)} against soffice ${against.join(', against soffice ')}`);
}
