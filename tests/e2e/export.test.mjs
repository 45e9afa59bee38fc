// Exporting through the dialog in the real program: sections, formats, the
// loss confirmation, presets and the save through a stand-in zenity (the
// session bus leads nowhere, so no desktop portal answers).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { booksDir, launchApp, makeDirs, removeDirs } from './harness.mjs';
import { createBook, evaluate, resize, sleep, snapshot, waitForLibrary, waitForSaved } from './helpers.mjs';

const PAYLOAD = '<p>Safe</p><img src=x onerror="window.__exportRan = 1"><svg onload="window.__exportRan = 2"></svg>'
  + '<script>window.__exportRan = 3</script><p><a href="javascript:window.__exportRan = 4">click</a></p>';

const FIXTURE_ITEMS = [
  {
    id: 'f1', type: 'folder', title: 'Part "One" & <Two>', expanded: true, children: [
      {
        id: 'd1', type: 'scene', title: 'Arrival', status: 'To Do', synopsis: 'Planning', notes: '',
        content: '<p>First <b>bold</b> <a href="https://example.com/?a=1&amp;b=2">a link</a></p><ul><li>one</li></ul>',
      },
      { id: 'f2', type: 'folder', title: 'Deeper', expanded: true, children: [
        { id: 'd2', type: 'scene', title: 'Second', status: 'To Do', content: '<p>Deep text</p>' },
      ] },
    ],
  },
  { id: 'd3', type: 'scene', title: 'Interlude', status: 'To Do', content: '<p>Third</p>' },
  { id: 'd4', type: 'scene', title: 'Payload', status: 'To Do', content: PAYLOAD },
];

function standIn(dirs) {
  const bin = join(dirs.base, 'bin');
  mkdirSync(bin, { recursive: true });
  const zenity = {
    args: join(dirs.base, 'zenity-arguments'),
    answer: join(dirs.base, 'zenity-answer'),
    runsFile: join(dirs.base, 'zenity-runs'),
    out: join(dirs.base, 'out'),
    // The next dialog answers `path`, or cancels when there is none.
    answerWith(path) {
      rmSync(this.args, { force: true });
      if (path === null) rmSync(this.answer, { force: true });
      else writeFileSync(this.answer, `${path}\n`);
    },
    arguments() { return existsSync(this.args) ? readFileSync(this.args, 'utf8').split('\n').slice(0, -1) : null; },
    // How often a save dialog has opened since the last call.
    takeRuns() {
      const runs = existsSync(this.runsFile) ? readFileSync(this.runsFile, 'utf8').length : 0;
      rmSync(this.runsFile, { force: true });
      return runs;
    },
  };
  mkdirSync(zenity.out);
  writeFileSync(join(bin, 'zenity'), `#!/bin/sh
printf x >> '${zenity.runsFile}'
for a in "$@"; do printf '%s\\n' "$a"; done > '${zenity.args}'
if [ -f '${zenity.answer}' ]; then cat '${zenity.answer}'; else exit 1; fi
`);
  chmodSync(join(bin, 'zenity'), 0o755);
  const env = { PATH: `${bin}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dirs.base, 'no-bus')}` };
  return { zenity, env };
}

async function addFixture(driver, items = FIXTURE_ITEMS) {
  await driver.executeScript(`manuscriptData.items.unshift(...${JSON.stringify(items)}); renderBinderTree(); saveStateToStorage();`);
  await waitForSaved(driver);
}

async function openDialog(driver) {
  await driver.findElement(By.id('compile-export-button')).click();
  const dialog = await driver.wait(until.elementLocated(By.css('dialog.export-dialog[open]')), 10000);
  return dialog;
}

const status = (driver) => evaluate(driver, `document.querySelector('dialog.export-dialog .export-status').textContent`);
const dialogOpen = (driver) => evaluate(driver, `Boolean(document.querySelector('dialog.export-dialog'))`);

async function setControl(driver, name, value) {
  await driver.executeScript(`const control = document.querySelector('dialog.export-dialog form').elements[arguments[0]];
    control.value = arguments[1]; control.dispatchEvent(new Event('change', { bubbles: true }));`, name, value);
}

async function clickIn(driver, selector) {
  await driver.findElement(By.css(`dialog.export-dialog ${selector}`)).click();
}

// Presses "Export book"; answers the confirmation when one comes (and
// returns its text), then waits for the dialog to close or a status.
async function pressExport(driver, { confirm = true, expectConfirm } = {}) {
  await clickIn(driver, '.export-run');
  let asked = null;
  try {
    const alert = await driver.wait(until.alertIsPresent(), expectConfirm ? 5000 : 800);
    asked = await alert.getText();
    if (confirm) await alert.accept();
    else await alert.dismiss();
  } catch (error) {
    if (expectConfirm) throw error;
  }
  await driver.wait(async () => evaluate(driver, `(() => {
    const dialog = document.querySelector('dialog.export-dialog');
    const status = dialog && dialog.querySelector('.export-status');
    return !dialog || (status.textContent !== '' && status.getAttribute('aria-busy') !== 'true');
  })()`), 20000, 'the export did not end');
  return asked;
}

async function exportAs(driver, zenity, format, fileName, options) {
  await setControl(driver, 'format', format);
  const target = join(zenity.out, fileName);
  zenity.answerWith(target);
  const asked = await pressExport(driver, options);
  return { asked, target };
}

const confirmText = (...codes) => `This export may change or omit: ${codes.join(', ')}. Continue?`;

test('exporting a book through the dialog', async (t) => {
  const dirs = makeDirs();
  const { zenity, env } = standIn(dirs);
  let app = await launchApp({ dirs, env, width: 1280, height: 860 });
  t.after(async () => {
    await app.quit();
    removeDirs(dirs);
  });
  let d = app.driver;
  await waitForLibrary(d);

  await t.test('no open book: the alert and no dialog', async () => {
    await d.executeScript('setTimeout(() => openCompileExport(), 0);');
    const alert = await d.wait(until.alertIsPresent(), 5000);
    assert.equal(await alert.getText(), 'Open a book before exporting.');
    await alert.accept();
    assert.equal(await dialogOpen(d), false);
  });

  await createBook(d, 'Export: "Fixture"?');
  await addFixture(d);

  await t.test('ticks and order: a structural chain, a moved group, the CSV read back', async () => {
    await openDialog(d);
    await clickIn(d, '.export-section-group[data-id="f1"] > .export-section-row input');
    await clickIn(d, '.export-section-group[data-id="f1"] > .export-section-row .export-section-toggle');
    await clickIn(d, '.export-section-group[data-id="f2"] > .export-section-row .export-section-toggle');
    await clickIn(d, '.export-section-group[data-id="d2"] > .export-section-row input');
    await clickIn(d, '.export-section-group[data-id="d4"] > .export-section-row input');
    assert.deepEqual(await evaluate(d, `[...document.querySelectorAll('.export-section-list input')].map((box) => box.value + '=' + box.checked)`),
      ['f1=false', 'd1=false', 'f2=false', 'd2=true', 'd3=true', 'd4=false']);
    await clickIn(d, '.export-section-group[data-id="d3"] > .export-section-row button[title="Move up"]');
    const { asked, target } = await exportAs(d, zenity, 'csv', 'order.csv');
    assert.equal(asked, null);
    assert.equal(await dialogOpen(d), false);
    assert.deepEqual(zenity.arguments(), [
      '--file-selection', '--save', '--confirm-overwrite', '--filename=Export_ _Fixture__.csv', '--file-filter=csv | *.csv',
    ]);
    assert.equal(readFileSync(target, 'utf8'), [
      '"id","parent_id","depth","type","title","text","front_matter","synopsis","notes"',
      '"d3","","0","scene","Interlude","Third","false","",""',
      '"f1","","0","folder","","","false","",""',
      '"f2","f1","1","folder","","","false","",""',
      '"d2","f2","2","scene","Second","Deep text","false","",""',
      '',
    ].join('\r\n'));
  });

  await t.test('each format is saved; the losses are asked about first', async () => {
    const before = await evaluate(d, `performance.getEntriesByType('resource').length`);
    const payloadCodes = ['image-omitted', 'unsupported-content', 'unsafe-link-omitted'];
    const expectations = [
      ['txt', 'book.txt', confirmText('formatting-or-links-omitted', 'list-structure-omitted', ...payloadCodes), (text) => text === 'Part "One" & <Two>\n\nArrival\n\nFirst bold a link\none\n\nDeeper\n\nSecond\n\nDeep text\n\nInterlude\n\nThird\n\nPayload\n\nSafe\nclick\n'],
      ['md', 'book.md', confirmText(...payloadCodes), (text) => text.startsWith('# Part "One" & \\<Two\\>\n\n## Arrival\n\nFirst **bold** [a link](https://example.com/?a=1&b=2)\n\n-   one')],
      ['multimarkdown', 'book-mmd.md', confirmText(...payloadCodes), (text) => text.startsWith('Title: Export: "Fixture"?\n\n# Part')],
      ['csv', 'book.csv', confirmText('formatting-or-links-omitted', 'list-structure-omitted', ...payloadCodes), (text) => text.startsWith('"id","parent_id"')],
      ['opml', 'book.opml', confirmText('formatting-or-links-omitted', 'list-structure-omitted', ...payloadCodes), (text) => text.startsWith('<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>Export: &quot;Fixture&quot;?</title></head>')],
      ['fdx', 'book.fdx', confirmText('formatting-or-links-omitted', 'list-structure-omitted', ...payloadCodes, 'screenplay-elements-mapped-to-action'), (text) => text.includes('<Paragraph Type="Action"><Text>Part &quot;One&quot; &amp; &lt;Two&gt;</Text></Paragraph>')],
      ['docx', 'book.docx', confirmText('list-structure-omitted', ...payloadCodes), (text, bytes) => bytes.subarray(0, 2).toString() === 'PK'],
      ['epub', 'book.epub', confirmText('list-structure-omitted', ...payloadCodes), (text, bytes) => bytes.subarray(30, 38).toString() === 'mimetype'],
      ['rtf', 'book.rtf', confirmText('links-omitted', 'list-structure-omitted', ...payloadCodes), (text) => text.startsWith('{\\rtf1') && text.includes('Part "One" & <Two>')],
      ['pdf', 'book.pdf', confirmText('list-structure-omitted', ...payloadCodes), (text, bytes) => bytes.subarray(0, 5).toString() === '%PDF-'],
    ];
    await openDialog(d);
    for (const [format, fileName, expectedQuestion, check] of expectations) {
      if (!(await dialogOpen(d))) await openDialog(d);
      const { asked, target } = await exportAs(d, zenity, format, fileName, { expectConfirm: true });
      assert.equal(asked, expectedQuestion, format);
      assert.equal(await dialogOpen(d), false, format);
      const extension = format === 'multimarkdown' ? 'md' : format;
      assert.deepEqual(zenity.arguments().slice(-2), [`--filename=Export_ _Fixture__.${extension}`, `--file-filter=${extension} | *.${extension}`]);
      const bytes = readFileSync(target);
      const text = bytes.toString('utf8');
      assert.ok(check(text, bytes), `${format}: ${text.slice(0, 300)}`);
    }
    assert.equal(await evaluate(d, 'window.__exportRan'), null, 'no payload ran');
    const fetched = await evaluate(d, `performance.getEntriesByType('resource').slice(${before}).map((entry) => entry.name)`);
    const origin = await evaluate(d, 'location.origin');
    assert.deepEqual(fetched.filter((name) => !name.startsWith(`${origin}/`)), [], 'nothing is fetched from elsewhere');
  });

  await t.test('declined losses, refusals, cancel and a failed write in the status line', async () => {
    await openDialog(d);
    await clickIn(d, '.export-section-group[data-id="d4"] > .export-section-row input');
    zenity.answerWith(join(zenity.out, 'never.rtf'));
    await setControl(d, 'format', 'rtf');
    assert.equal(await pressExport(d, { confirm: false, expectConfirm: true }), confirmText('links-omitted', 'list-structure-omitted'));
    assert.equal(await status(d), 'Export cancelled.');

    await clickIn(d, 'input[name="synopsis"]');
    await setControl(d, 'format', 'opml');
    assert.equal(await pressExport(d, { expectConfirm: true }), confirmText('formatting-or-links-omitted', 'list-structure-omitted'));
    assert.equal(await status(d), 'This format cannot include synopsis or notes. Turn those options off or choose CSV.');
    assert.equal(zenity.arguments(), null, 'no dialog for a refused export');
    await clickIn(d, 'input[name="synopsis"]');

    zenity.answerWith(null);
    await setControl(d, 'format', 'md');
    assert.equal(await pressExport(d), null);
    assert.equal(await status(d), 'Export cancelled.');
    assert.notEqual(zenity.arguments(), null);

    const plain = join(zenity.out, 'plain');
    writeFileSync(plain, 'a file');
    await evaluate(d, `document.querySelector('.export-status').textContent = ''`);
    zenity.answerWith(join(plain, 'book.md'));
    await pressExport(d);
    assert.equal(await status(d), 'Not a directory (os error 20)');
    assert.ok(!existsSync(join(zenity.out, 'never.rtf')));
  });

  await t.test('an emptied margin holds back Cancel; Escape closes', async () => {
    const margin = await d.findElement(By.css('dialog.export-dialog input[name="marginTop"]'));
    await margin.clear();
    await clickIn(d, '.export-footer button[value="cancel"]');
    await sleep(200);
    assert.equal(await dialogOpen(d), true);
    await d.findElement(By.css('dialog.export-dialog')).sendKeys(Key.ESCAPE);
    await d.wait(async () => !(await dialogOpen(d)), 5000, 'Escape did not close the dialog');
  });

  await t.test('Enter in a margin or in the preset name keeps the dialog and every choice', async () => {
    await openDialog(d);
    await setControl(d, 'format', 'pdf');
    await clickIn(d, 'input[name="orientation"][value="landscape"]');
    await clickIn(d, '.export-section-group[data-id="d3"] > .export-section-row input');
    const choices = () => evaluate(d, `(() => {
      const form = document.querySelector('dialog.export-dialog form');
      return [form.elements.format.value, form.elements.orientation.value, form.elements.marginTop.value, form.elements.marginLeft.value,
        ...[...form.querySelectorAll('.export-section-list input')].map((box) => box.value + '=' + box.checked)];
    })()`);
    const kept = ['pdf', 'landscape', '50', '72', 'f1=true', 'd1=true', 'f2=true', 'd2=true', 'd3=false', 'd4=true'];

    const margin = await d.findElement(By.css('dialog.export-dialog input[name="marginTop"]'));
    await margin.clear();
    await margin.sendKeys('50', Key.ENTER);
    await sleep(300);
    assert.equal(await dialogOpen(d), true, 'Enter in a margin closed the dialog');
    assert.deepEqual(await choices(), kept);

    const name = await d.findElement(By.css('dialog.export-dialog input[name="presetName"]'));
    await name.sendKeys('Landscape PDF', Key.ENTER);
    await d.wait(async () => !(await dialogOpen(d)) || (await status(d)) !== '', 5000, 'Enter in the preset name did nothing');
    assert.equal(await dialogOpen(d), true, 'Enter in the preset name closed the dialog');
    assert.equal(await status(d), 'Preset saved.');
    assert.deepEqual(await choices(), kept);
    assert.deepEqual(await evaluate(d, `[...document.querySelector('dialog.export-dialog select[name="preset"]').options].map((option) => option.textContent)`),
      ['Choose a preset', 'Landscape PDF']);
    const stored = await evaluate(d, `JSON.stringify(books.find((book) => book.id === activeBookId).exportPresets.map((preset) => [preset.name, preset.settings.format, preset.settings.orientation, preset.settings.marginTop]))`);
    assert.equal(stored, JSON.stringify([['Landscape PDF', 'pdf', 'landscape', '50']]));
    await d.findElement(By.css('dialog.export-dialog')).sendKeys(Key.ESCAPE);
    await d.wait(async () => !(await dialogOpen(d)), 5000, 'Escape did not close the dialog');
  });

  await t.test('presets: saving, versions, a single margin, a white page colour for RTF', async () => {
    await d.executeScript(`books.find((book) => book.id === activeBookId).exportPresets = [
      { version: 2, name: 'Future', settings: { format: 'pdf', marginTop: '5' } },
      { version: 1, name: 'White', settings: { format: 'rtf', margin: '36', pageColor: '#FFFFFF' } },
    ]; saveStateToStorage();`);
    await waitForSaved(d);
    await openDialog(d);
    const options = () => evaluate(d, `[...document.querySelector('dialog.export-dialog select[name="preset"]').options].map((option) => option.textContent)`);
    const margins = () => evaluate(d, `['marginTop', 'marginRight', 'marginBottom', 'marginLeft'].map((name) => document.querySelector('dialog.export-dialog form').elements[name].value)`);
    assert.deepEqual(await options(), ['Choose a preset', 'Future', 'White']);
    await setControl(d, 'preset', '0');
    assert.deepEqual(await margins(), ['72', '72', '72', '72']);
    await setControl(d, 'preset', '1');
    assert.deepEqual(await margins(), ['36', '36', '36', '36']);
    assert.equal(await evaluate(d, `document.querySelector('dialog.export-dialog form').elements.format.value`), 'rtf');

    // Only a plain document: a white page given in upper case raises nothing.
    for (const id of ['f1', 'd4']) await clickIn(d, `.export-section-group[data-id="${id}"] > .export-section-row input`);
    zenity.answerWith(join(zenity.out, 'white.rtf'));
    assert.equal(await pressExport(d), null);
    assert.equal(await dialogOpen(d), false);
    assert.ok(existsSync(join(zenity.out, 'white.rtf')));

    await openDialog(d);
    const savePreset = async (name) => {
      await d.executeScript(`document.querySelector('dialog.export-dialog form').elements.presetName.value = arguments[0];`, name);
      await clickIn(d, '.export-save-preset');
      await d.wait(async () => (await status(d)) !== '', 5000);
      const text = await status(d);
      await evaluate(d, `document.querySelector('.export-status').textContent = ''`);
      return text;
    };
    await setControl(d, 'format', 'docx');
    assert.equal(await savePreset('Draft'), 'Preset saved.');
    assert.equal(await savePreset('White'), 'Preset saved.');
    assert.equal(await savePreset('Draft'), 'Preset saved.');
    assert.equal(await savePreset('draft'), 'Preset saved.');
    assert.equal(await savePreset('Future'), 'A preset with that name uses an unsupported version. Choose another name.');
    assert.deepEqual(await options(), ['Choose a preset', 'Future', 'White', 'Draft', 'draft']);
    await waitForSaved(d);

    const folder = booksDir(dirs);
    renameSync(folder, `${folder}.aside`);
    writeFileSync(folder, 'not a folder');
    try {
      assert.equal(await savePreset('Lost'), 'Could not save preset.');
      assert.deepEqual(await options(), ['Choose a preset', 'Future', 'White', 'Draft', 'draft']);
    } finally {
      rmSync(folder, { force: true });
      renameSync(`${folder}.aside`, folder);
    }
    await d.findElement(By.css('dialog.export-dialog')).sendKeys(Key.ESCAPE);

    await app.quit();
    app = await launchApp({ dirs, env, width: 1280, height: 860 });
    d = app.driver;
    await waitForLibrary(d);
    await d.executeScript(`openBook(books[0].id)`);
    await d.wait(async () => evaluate(d, `activeView === 'editor'`), 10000);
    await openDialog(d);
    assert.deepEqual(await options(), ['Choose a preset', 'Future', 'White', 'Draft', 'draft']);
    const stored = await evaluate(d, `JSON.stringify(books[0].exportPresets.map((preset) => [preset.version, preset.name, preset.settings.format]))`);
    assert.equal(stored, JSON.stringify([[2, 'Future', 'pdf'], [1, 'White', 'docx'], [1, 'Draft', 'docx'], [1, 'draft', 'docx']]));
  });

  await t.test('screenshots at 1280 and 600 px, light and dark', async () => {
    if (!(await dialogOpen(d))) await openDialog(d);
    await clickIn(d, '.export-section-group[data-id="f1"] > .export-section-row .export-section-toggle');
    for (const dark of [false, true]) {
      await d.executeScript(`setTheme(arguments[0] ? 'default-dark' : 'warm-light', false)`, dark);
      for (const [width, height] of [[1280, 860], [600, 860]]) {
        await d.manage().window().setRect({ width, height });
        await sleep(800);
        await app.screenshot(`export-dialog-${width}-${dark ? 'dark' : 'light'}.png`);
      }
      await d.executeScript(`document.querySelector('dialog.export-dialog .export-nav-button:nth-of-type(3)').click()`);
      await sleep(1000);
      await app.screenshot(`export-dialog-600-${dark ? 'dark' : 'light'}-sections.png`);
      await d.manage().window().setRect({ width: 1280, height: 860 });
    }
  });

  await t.test('a scrolling section list: a real click on the middle of "↓" moves the group', async () => {
    if (await dialogOpen(d)) await d.findElement(By.css('dialog.export-dialog')).sendKeys(Key.ESCAPE);
    await createBook(d, 'Long list');
    const chapters = ['g1', 'g2', 'g3', 'g4'].map((id, part) => ({
      id, type: 'folder', title: `Part ${part + 1}`, expanded: true, content: '',
      children: [1, 2, 3, 4].map((scene) => ({ id: `${id}-${scene}`, type: 'scene', title: `Scene ${part + 1}.${scene}`, status: 'To Do', content: '<p>Text</p>' })),
    }));
    await addFixture(d, chapters);
    await openDialog(d);
    await clickIn(d, '.export-nav-button[data-card="2"]');
    await sleep(600);
    for (const id of ['g1', 'g2', 'g3']) await clickIn(d, `.export-section-group[data-id="${id}"] > .export-section-row .export-section-toggle`);
    assert.equal(await evaluate(d, `(() => { const list = document.querySelector('.export-section-list'); return list.scrollHeight > list.clientHeight; })()`), true,
      'the list scrolls');

    const order = (id) => evaluate(d, `[...document.querySelector(arguments[0]).children].map((group) => group.dataset.id)`,
      id === '' ? '.export-section-list' : `.export-section-group[data-id="${id}"] > .export-section-children`);
    const pressDown = async (id) => {
      const selector = `.export-section-group[data-id="${id}"] > .export-section-row button[title="Move down"]`;
      const { x, y } = await d.executeScript(`const button = document.querySelector(arguments[0]);
        button.scrollIntoView({ block: 'nearest' });
        const box = button.getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`, selector);
      await d.actions().move({ origin: 'viewport', x, y }).click().perform();
    };
    const before = await order('');
    await pressDown('g1');
    assert.deepEqual(await order(''), ['g2', 'g1', ...before.slice(2)], 'a top-level "↓" moved nothing');
    await pressDown('g3-2');
    assert.deepEqual(await order('g3'), ['g3-1', 'g3-3', 'g3-2', 'g3-4'], 'a nested "↓" moved nothing');

    await d.executeScript(`document.querySelector('.export-section-list').scrollTop = 120`);
    await sleep(300);
    await app.screenshot('export-sections.png');
  });
});

// A book of about 10,000 words: two parts of ten chapters, five paragraphs
// of a hundred words each.
const WORDS = 'the lantern keeper walked along the harbour wall before dawn and counted every boat'.split(' ');
const LONG_BOOK = ['p1', 'p2'].map((id, part) => ({
  id, type: 'folder', title: `Part ${part + 1}`, expanded: true, content: '',
  children: Array.from({ length: 10 }, (_, chapter) => ({
    id: `${id}-c${chapter + 1}`, type: 'scene', title: `Chapter ${chapter + 1}`, status: 'To Do',
    content: Array.from({ length: 5 }, (_, paragraph) => `<p>${Array.from({ length: 100 },
      (_, word) => WORDS[(part + chapter + paragraph + word) % WORDS.length]).join(' ')}</p>`).join(''),
  })),
}));

// A press of the pointer in the middle of an element of the dialog.
async function pointerClick(driver, selector) {
  const target = await driver.findElement(By.css(`dialog.export-dialog ${selector}`));
  await driver.actions().move({ origin: target, duration: 0 }).click().perform();
}

// Waits in the page until the status line reads `pattern`; returns its text.
function statusReads(driver, pattern) {
  return driver.executeAsyncScript(`
    const [source, done] = arguments;
    const status = document.querySelector('dialog.export-dialog .export-status');
    const observer = new MutationObserver(() => check());
    const check = () => {
      if (!new RegExp(source).test(status.textContent)) return false;
      observer.disconnect();
      done(status.textContent);
      return true;
    };
    if (!check()) observer.observe(status, { childList: true, characterData: true, subtree: true });`, pattern.source);
}

// The document worker's answers reach the page this long after the worker
// sends them: the writing of the book then outlasts the time WebDriver takes
// to carry a close to the dialog on a busy machine, as a longer book would.
const WRITING_HOLD_MS = 3000;
const HOLD_WRITING = `
  const hold = arguments[0];
  window.Worker = class extends Worker {
    addEventListener(type, listener, options) {
      if (type !== 'message') return super.addEventListener(type, listener, options);
      return super.addEventListener(type, (event) => setTimeout(() => listener(event), hold), options);
    }
  };`;

// The program at 1280 x 800 with the stand-in save dialog, the long book open.
async function openLongBook(t) {
  const dirs = makeDirs();
  const { zenity, env } = standIn(dirs);
  const app = await launchApp({ dirs, env, width: 1280, height: 800 });
  t.after(async () => {
    await app.quit();
    removeDirs(dirs);
  });
  await createBook(app.driver, 'Lanterns');
  await addFixture(app.driver, LONG_BOOK);
  return { app, zenity };
}

test('closing the dialog while a document is written ends that export', async (t) => {
  const { app, zenity } = await openLongBook(t);
  const d = app.driver;
  await d.executeScript(HOLD_WRITING, WRITING_HOLD_MS);

  const closers = [
    ['×', () => pointerClick(d, '.export-close')],
    ['Cancel', () => pointerClick(d, '.export-footer button[value="cancel"]')],
    ['Escape', () => d.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform()],
  ];
  for (const format of ['pdf', 'docx']) {
    for (const [how, close] of closers) {
      const what = `${format}, closed by ${how}`;
      await openDialog(d);
      await setControl(d, 'format', format);
      await d.executeScript(`const dialog = document.querySelector('dialog.export-dialog');
        dialog.addEventListener('close', () => { window.__statusAtClose = dialog.querySelector('.export-status').textContent; });`);
      zenity.answerWith(join(zenity.out, `abandoned.${format}`));
      await pointerClick(d, '.export-run');
      await statusReads(d, /^Writing the /);
      await close();
      await d.wait(async () => !(await dialogOpen(d)), 5000, `${what}: the dialog stayed open`);
      assert.match(await evaluate(d, 'window.__statusAtClose'), /^Writing the /, `${what}: the dialog closed while the file was written`);
      await sleep(10000);
      assert.equal(zenity.takeRuns(), 0, `${what}: a save dialog opened after the dialog closed`);
      assert.deepEqual(readdirSync(zenity.out), [], `${what}: a file was written`);

      await openDialog(d);
      await setControl(d, 'format', format);
      zenity.answerWith(join(zenity.out, `book.${format}`));
      assert.equal(await pressExport(d), null);
      assert.equal(await dialogOpen(d), false, `${what}: the next export did not save`);
      await sleep(1000);
      assert.equal(zenity.takeRuns(), 1, `${what}: the next export's save dialogs`);
      assert.deepEqual(readdirSync(zenity.out), [`book.${format}`], `${what}: the next export's files`);
      rmSync(join(zenity.out, `book.${format}`));
    }
  }
});

// Records each text the status line shows with whether all of it lies in
// the dialog's visible area when it is set: inside the dialog and the window,
// and on top where it is (nothing scrolled or clipped over it).
const WATCH_STATUS = `
  const status = document.querySelector('dialog.export-dialog .export-status');
  window.__statusSeen = [];
  new MutationObserver(() => {
    if (status.textContent === '') return;
    const dialog = status.closest('dialog').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(status);
    const lines = [...range.getClientRects()];
    const inSight = lines.length > 0 && lines.every((line) => line.width > 0 && line.height > 0
      && line.left >= dialog.left && line.right <= dialog.right && line.top >= dialog.top && line.bottom <= dialog.bottom
      && line.right <= innerWidth && line.bottom <= innerHeight
      && status.contains(document.elementFromPoint(line.left + line.width / 2, line.top + line.height / 2)));
    window.__statusSeen.push({ text: status.textContent, inSight });
  }).observe(status, { childList: true, characterData: true, subtree: true });`;

test('the status line is in sight at every window size', async (t) => {
  const { app, zenity } = await openLongBook(t);
  const d = app.driver;
  const plain = join(zenity.out, 'plain');
  writeFileSync(plain, 'a file');

  for (const [width, height] of [[1280, 800], [700, 800], [360, 600]]) {
    const size = `${width}x${height}`;
    await resize(d, width, height);
    await openDialog(d);
    await d.executeScript(WATCH_STATUS);

    // The work under way, then a failed write.
    await setControl(d, 'format', 'pdf');
    zenity.answerWith(join(plain, 'book.pdf'));
    await pointerClick(d, '.export-run');
    await statusReads(d, /^Writing the /);
    await statusReads(d, /os error/);
    await snapshot(app, `export-status-${size}-failed.png`);

    // A declined loss warning: Final Draft always asks.
    await setControl(d, 'format', 'fdx');
    await pointerClick(d, '.export-run');
    const alert = await d.wait(until.alertIsPresent(), 5000);
    await alert.dismiss();
    await statusReads(d, /^Export cancelled\.$/);
    await snapshot(app, `export-status-${size}-cancelled.png`);

    assert.deepEqual(await evaluate(d, 'window.__statusSeen'), [
      { text: 'Reading the sections…', inSight: true },
      { text: 'Writing the PDF file…', inSight: true },
      { text: 'Not a directory (os error 20)', inSight: true },
      { text: 'Reading the sections…', inSight: true },
      { text: 'Export cancelled.', inSight: true },
    ], size);
    await d.actions().keyDown(Key.ESCAPE).keyUp(Key.ESCAPE).perform();
    await d.wait(async () => !(await dialogOpen(d)), 5000, 'Escape did not close the dialog');
  }
});
