// The export dialog and the Export button in a test window: the dialog's
// controls, the section tree and the options it gives the compiler, presets,
// the loss check, the save request and the preset store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

// One window for the whole file: the dialog module is loaded once, like the
// page loads it, and reads the page's globals. Saving a book answers with
// the next of `saveResults` (true when none is left).
const page = await loadPage();
page.run(`window.saveResults = [];
  window.saveStateToStorage = async () => (saveResults.length ? saveResults.shift() : true);`);
const { window, document } = page;
window.HTMLDialogElement.prototype.showModal = function showModal() { this.setAttribute('open', ''); };
window.HTMLDialogElement.prototype.close = function close() {
  if (!this.hasAttribute('open')) return;
  this.removeAttribute('open');
  this.dispatchEvent(new window.Event('close'));
};
window.HTMLElement.prototype.scrollTo = function scrollTo() {};
Object.assign(globalThis, { window, document, nativeBridge: null });
const dialogModule = await import('../../src/export-dialog.mjs');
const { parseSemanticContent } = await import('../../src/semantic-content.mjs');

const sleep = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
// Waits, a timer tick at a time, until `condition` holds: the sections are
// read in slices, more of them on a busy machine.
async function until(condition, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting');
    await sleep(1);
  }
}

// The native bridge records every request and answers with `answer(args)`.
function bridge(answer = () => true) {
  const calls = [];
  globalThis.nativeBridge = window.nativeBridge = {
    invoke: async (name, args) => {
      calls.push({ name, args });
      return answer(args);
    },
  };
  return calls;
}

function confirmWith(...answers) {
  const asked = [];
  window.confirm = (text) => {
    asked.push(text);
    return answers.length ? answers.shift() : true;
  };
  return asked;
}

const MANUSCRIPT = {
  title: 'Lanterns',
  items: [
    {
      id: 'f1', type: 'folder', title: 'Part One', children: [
        { id: 'd1', type: 'scene', title: 'Arrival', content: '<p>First</p>', synopsis: 'syn', notes: 'note' },
        { id: 'f2', type: 'folder', title: 'Deeper', children: [{ id: 'd2', type: 'scene', title: '', content: '<p>Second</p>' }] },
      ],
    },
    { id: 'd3', type: 'scene', title: 'Interlude', content: '<p>Third</p>' },
    { id: 'r1', type: 'folder', title: 'Character', rootSection: true, children: [{ id: 'c1', type: 'character', title: 'Ada' }] },
    { id: 'x1', type: 'character', title: 'Stray', children: [{ id: 'x2', type: 'scene', title: 'Hidden' }] },
  ],
};

function open(manuscript = MANUSCRIPT, store) {
  for (const old of document.querySelectorAll('dialog')) old.remove();
  dialogModule.openExportDialog(structuredClone(manuscript), store);
  const dialog = document.querySelector('dialog.export-dialog');
  const form = dialog.querySelector('form');
  return {
    dialog,
    form,
    status: () => dialog.querySelector('.export-status').textContent,
    group: (id) => dialog.querySelector(`.export-section-group[data-id="${id}"]`),
    box: (id) => dialog.querySelector(`.export-section-group[data-id="${id}"] input[type="checkbox"]`),
    click: (selector) => dialog.querySelector(selector).click(),
    async exportAs(format) {
      form.elements.format.value = format;
      dialog.querySelector('.export-run').click();
      await until(() => !dialog.querySelector('.export-status').hasAttribute('aria-busy'));
      await sleep(5);
    },
  };
}

const texts = (nodes) => [...nodes].map((node) => node.textContent);
const decode = (base64) => Buffer.from(base64, 'base64').toString('utf8');

test('the dialog holds every control with its label, default and note', () => {
  const { dialog, form } = open();
  assert.equal(dialog.getAttribute('aria-labelledby'), 'quorvel-export-title');
  assert.equal(dialog.hasAttribute('open'), true);
  assert.equal(form.getAttribute('method'), 'dialog');
  assert.equal(form.className, 'export-form');
  const header = dialog.querySelector('.export-header');
  assert.deepEqual(texts(header.querySelectorAll('p, h2')),
    ['COMPILE MANUSCRIPT', 'Export book', 'Choose what to include and how your book should look.']);
  assert.equal(header.querySelector('h2').id, 'quorvel-export-title');
  const close = header.querySelector('button');
  assert.deepEqual([close.textContent, close.value, close.getAttribute('aria-label')], ['×', 'cancel', 'Close export dialog']);

  const nav = dialog.querySelector('.export-nav');
  assert.equal(nav.getAttribute('aria-label'), 'Export settings');
  assert.equal(nav.querySelector('p').textContent, 'SETTINGS');
  const navButtons = nav.querySelectorAll('button');
  assert.deepEqual(texts(navButtons), ['Output format', 'Print layout', 'Sections', 'Presets', 'Additional content']);
  assert.deepEqual([...navButtons].map((button) => button.getAttribute('aria-current')), ['location', null, null, null, null]);

  const cards = dialog.querySelectorAll('.export-body > .export-card');
  assert.deepEqual([...cards].map((card) => [card.localName, card.tabIndex]),
    [['section', -1], ['fieldset', -1], ['fieldset', -1], ['section', -1], ['section', -1]]);
  assert.deepEqual(texts(dialog.querySelectorAll('.export-card-description')), [
    'Choose the file type for your export.', 'Applies to DOCX, RTF and PDF.',
    'Select sections and use the arrows to change their order.', 'Save these settings for this book.',
    'Planning material is excluded unless selected.',
  ]);
  assert.deepEqual(texts(dialog.querySelectorAll('.export-note')), [
    'Formatting, images and links may be lost in some formats. Final Draft content is exported as action. Legacy DOC is not yet available; PDF reports unsupported characters.',
    'RTF does not support page color; reflowable and text formats ignore print layout.',
  ]);
  assert.deepEqual([...form.elements.format.options].map((option) => [option.value, option.textContent]), [
    ['txt', 'Plain text'], ['md', 'Markdown'], ['multimarkdown', 'MultiMarkdown'], ['csv', 'CSV'], ['opml', 'OPML'],
    ['fdx', 'Final Draft'], ['docx', 'Word DOCX'], ['epub', 'EPUB'], ['rtf', 'RTF'], ['pdf', 'PDF'],
  ]);
  assert.deepEqual([...form.elements.paper.options].map((option) => [option.value, option.textContent]), [['a4', 'A4'], ['letter', 'Letter']]);
  const labelOf = (control) => {
    const label = control.closest('label');
    return (label.querySelector('.export-label') ?? label).textContent.trim();
  };
  assert.deepEqual(
    ['format', 'paper', 'pageColor', 'textColor', 'marginTop', 'marginRight', 'marginBottom', 'marginLeft', 'preset', 'presetName', 'synopsis', 'notes']
      .map((name) => labelOf(form.elements[name] instanceof window.RadioNodeList ? form.elements[name][0] : form.elements[name])),
    ['Format', 'Paper', 'Page color', 'Font color', 'Top', 'Right', 'Bottom', 'Left', 'Saved preset', 'Preset name', 'Include synopsis', 'Include private notes']);
  assert.deepEqual([...form.querySelectorAll('input[name="orientation"]')].map((radio) => [radio.value, radio.checked, labelOf(radio)]),
    [['portrait', true, 'Portrait'], ['landscape', false, 'Landscape']]);
  assert.match(dialog.querySelector('.export-radio-group').textContent, /^Orientation/);
  assert.deepEqual(texts(dialog.querySelectorAll('.export-group-title')), ['Colors', 'Margins points']);
  for (const name of ['marginTop', 'marginRight', 'marginBottom', 'marginLeft']) {
    const margin = form.elements[name];
    assert.deepEqual([margin.type, margin.value, margin.min, margin.step, margin.required], ['number', '72', '0', 'any', true]);
  }
  assert.deepEqual([form.elements.pageColor.value, form.elements.textColor.value], ['#ffffff', '#000000']);
  assert.deepEqual([...form.elements.preset.options].map((option) => [option.value, option.textContent]), [['', 'Choose a preset']]);
  assert.deepEqual([form.elements.presetName.maxLength, form.elements.presetName.placeholder], [80, 'e.g. Manuscript']);
  assert.deepEqual([form.elements.synopsis.checked, form.elements.notes.checked], [false, false]);
  const status = dialog.querySelector('.export-status');
  assert.deepEqual([status.getAttribute('role'), status.getAttribute('aria-live'), status.textContent], ['status', 'polite', '']);
  assert.deepEqual(texts(dialog.querySelectorAll('.export-footer button')), ['Cancel', 'Export book']);
  assert.equal(dialog.querySelector('.export-footer button').value, 'cancel');
  assert.equal(dialog.querySelector('.export-save-preset').textContent, 'Save preset');

  dialog.close();
  assert.equal(document.querySelector('dialog'), null, 'a closed dialog leaves the page');
});

test('the section tree: entries, toggles, labels and ticks cascading down', () => {
  const view = open();
  const groups = view.dialog.querySelectorAll('.export-section-group');
  assert.deepEqual([...groups].map((group) => group.dataset.id), ['f1', 'd1', 'f2', 'd2', 'd3']);
  assert.deepEqual([...view.dialog.querySelectorAll('.export-section-children')].map((children) => children.id),
    ['export-section-children-1', 'export-section-children-2', 'export-section-children-3', 'export-section-children-4', 'export-section-children-5']);
  assert.deepEqual([...groups].map((group) => group.querySelector('label').textContent), [' Part One', ' Arrival', ' Deeper', ' Untitled section', ' Interlude']);
  assert.deepEqual([...view.dialog.querySelectorAll('.export-section-move')].slice(0, 2)
    .map((button) => [button.textContent, button.title, button.getAttribute('aria-label')]),
  [['↑', 'Move up', 'Move up: Part One'], ['↓', 'Move down', 'Move down: Part One']]);

  const toggle = view.group('f1').querySelector('.export-section-toggle');
  const children = view.group('f1').querySelector('.export-section-children');
  assert.deepEqual([toggle.textContent, toggle.getAttribute('aria-expanded'), toggle.getAttribute('aria-label'), toggle.getAttribute('aria-controls'), children.hidden],
    ['▸', 'false', 'Expand Part One', children.id, true]);
  toggle.click();
  assert.deepEqual([toggle.textContent, toggle.getAttribute('aria-expanded'), toggle.getAttribute('aria-label'), children.hidden], ['▾', 'true', 'Collapse Part One', false]);
  toggle.click();
  assert.deepEqual([toggle.textContent, toggle.getAttribute('aria-label'), children.hidden], ['▸', 'Expand Part One', true]);
  assert.equal(view.group('d1').querySelector('.export-section-toggle'), null);
  assert.ok(view.group('d1').querySelector('.export-section-spacer'));

  const untick = (id, checked) => {
    view.box(id).checked = checked;
    view.box(id).dispatchEvent(new window.Event('change'));
  };
  untick('f1', false);
  assert.deepEqual(['f1', 'd1', 'f2', 'd2', 'd3'].map((id) => view.box(id).checked), [false, false, false, false, true]);
  untick('d2', true);
  assert.deepEqual(['f1', 'd1', 'f2', 'd2'].map((id) => view.box(id).checked), [false, false, false, true], 'a parent does not follow');
  view.dialog.close();
});

test('ticks and order reach the export: structural levels, moved groups, unticked groups left out', async () => {
  const calls = bridge(() => true);
  confirmWith(true);
  const view = open();
  view.box('f1').checked = false;
  view.box('f1').dispatchEvent(new window.Event('change'));
  view.box('d2').checked = true;
  view.box('d2').dispatchEvent(new window.Event('change'));
  // Interlude moves above Part One; at the top nothing moves further.
  const up = view.group('d3').querySelector('.export-section-move');
  up.click();
  assert.equal(document.activeElement, up, 'the pressed button keeps the focus');
  up.click();
  assert.deepEqual([...view.dialog.querySelector('.export-section-list').children].map((group) => group.dataset.id), ['d3', 'f1']);
  await view.exportAs('csv');

  assert.equal(view.status(), '');
  assert.equal(calls.length, 1);
  assert.equal(calls[0].name, 'save_compiled_export');
  assert.deepEqual(Object.keys(calls[0].args), ['title', 'extension', 'contentBase64']);
  assert.equal(calls[0].args.title, 'Lanterns');
  assert.equal(calls[0].args.extension, 'csv');
  const rows = decode(calls[0].args.contentBase64).split('\r\n');
  assert.deepEqual(rows.slice(1, -1).map((row) => row.split(',').slice(0, 5).join(',')), [
    '"d3","","0","scene","Interlude"',
    '"f1","","0","folder",""',
    '"f2","f1","1","folder",""',
    '"d2","f2","2","scene",""',
  ]);
  assert.equal(document.querySelector('dialog'), null, 'a saved export closes the dialog');
});

test('exporting: confirmation, refusals, cancel and the save\'s errors in the status line', async () => {
  const planned = { title: '', items: [{ id: 'a', type: 'scene', title: 'A', content: '<p>Plain <b>bold</b></p><ul><li>item</li></ul>', synopsis: 'S' }] };

  let calls = bridge(() => true);
  let asked = confirmWith(false);
  let view = open(planned);
  await view.exportAs('rtf');
  assert.deepEqual(asked, ['This export may change or omit: list-structure-omitted. Continue?']);
  assert.equal(view.status(), 'Export cancelled.');
  assert.equal(calls.length, 0);

  asked = confirmWith(true);
  view.form.elements.synopsis.checked = true;
  await view.exportAs('opml');
  assert.deepEqual(asked, ['This export may change or omit: formatting-or-links-omitted, list-structure-omitted. Continue?']);
  assert.equal(view.status(), 'This format cannot include synopsis or notes. Turn those options off or choose CSV.');
  assert.equal(calls.length, 0);
  view.form.elements.synopsis.checked = false;

  for (const box of view.dialog.querySelectorAll('.export-section-list input')) box.checked = false;
  await view.exportAs('txt');
  assert.equal(view.status(), 'Select at least one section');
  view.box('a').checked = true;

  calls = bridge(() => false);
  asked = confirmWith(true);
  await view.exportAs('txt');
  assert.equal(view.status(), 'Export cancelled.');
  assert.deepEqual(calls.map((call) => [call.args.title, call.args.extension, decode(call.args.contentBase64)]),
    [['Untitled book', 'txt', 'A\n\nPlain bold\nitem\n']]);

  bridge(() => { throw 'Not a directory (os error 20)'; });
  await view.exportAs('txt');
  assert.equal(view.status(), 'Not a directory (os error 20)');
  assert.ok(view.dialog.isConnected, 'a failed save keeps the dialog');
  view.dialog.close();
});

test('a dialog closed while its export reads the sections asks nothing, saves nothing and writes no status', async () => {
  const marked = { title: '', items: [{ id: 'a', type: 'scene', title: 'A', content: '<p>Plain <b>bold</b></p>' }] };
  const calls = bridge(() => true);
  const asked = confirmWith(true);
  for (const format of ['txt', 'fdx', 'csv']) {
    const view = open(marked);
    const status = view.dialog.querySelector('.export-status');
    view.form.elements.format.value = format;
    view.click('.export-run');
    assert.equal(status.textContent, 'Reading the sections…');
    view.dialog.close();
    await sleep(20);
    assert.deepEqual([asked, calls, status.textContent], [[], [], 'Reading the sections…'], format);
  }
});

test('document formats: the work under way in the status line, the file written by the worker', async () => {
  // A stand-in worker: answers each request with `reply(request)` unless it
  // has been ended.
  const requests = [];
  let reply = () => ({ bytes: new Uint8Array([37, 80, 68, 70]), base64: 'JVBERg==' });
  globalThis.Worker = class {
    constructor(url, options) {
      this.url = url;
      this.options = options;
      this.listeners = {};
      this.ended = false;
    }
    addEventListener(type, listener) { this.listeners[type] = listener; }
    postMessage(request) {
      requests.push({ url: this.url, options: this.options, request, worker: this });
      setTimeout(() => {
        if (!this.ended) this.listeners.message({ data: { id: request.id, ...reply(request) } });
      }, 5);
    }
    terminate() { this.ended = true; }
  };
  try {
    const calls = bridge(() => false);
    confirmWith(true);
    const view = open();
    const status = view.dialog.querySelector('.export-status');
    const state = () => [view.status(), status.getAttribute('aria-busy')];
    view.form.elements.format.value = 'pdf';
    view.form.elements.marginTop.value = '36';
    view.dialog.querySelector('.export-run').click();
    assert.deepEqual(state(), ['Reading the sections…', 'true']);
    await until(() => view.status() !== 'Reading the sections…');
    assert.deepEqual(state(), ['Writing the PDF file…', 'true']);
    await until(() => view.status() !== 'Writing the PDF file…');
    assert.deepEqual(state(), ['Export cancelled.', null]);

    assert.equal(requests.length, 1);
    const [{ url, options, request }] = requests;
    assert.match(url, /\/vendor\/document-worker\.bundle\.mjs$/);
    assert.deepEqual(options, { type: 'module' });
    assert.equal(request.format, 'pdf');
    assert.deepEqual(request.settings, {
      paper: 'a4', orientation: 'portrait', marginTop: '36', marginRight: '72', marginBottom: '72', marginLeft: '72', textColor: '#000000', pageColor: '#ffffff',
    });
    assert.deepEqual(request.compiled.sections.map((section) => section.id), ['f1', 'd3']);
    assert.deepEqual([...request.blocks.keys()], ['', '<p>First</p>', '<p>Second</p>', '<p>Third</p>'], 'every written body, parsed in the page');
    assert.deepEqual(request.blocks.get('<p>First</p>'), [{ type: 'paragraph', runs: [{ text: 'First' }] }]);
    assert.deepEqual(calls.map((call) => [call.args.extension, call.args.contentBase64]), [['pdf', 'JVBERg==']]);

    reply = () => ({ error: 'Margins must be non-negative and leave a printable area.' });
    view.form.elements.format.value = 'epub';
    await view.exportAs('epub');
    await sleep(20);
    assert.deepEqual(state(), ['Margins must be non-negative and leave a printable area.', null]);
    assert.equal(calls.length, 1, 'a refused file is not saved');
    view.dialog.close();

    // Closed while the file is written: the worker is ended and the run
    // writes nothing more; the next export has a worker of its own.
    reply = () => ({ bytes: new Uint8Array([1]), base64: 'AQ==' });
    const closed = open();
    const closedStatus = closed.dialog.querySelector('.export-status');
    closed.form.elements.format.value = 'docx';
    closed.click('.export-run');
    await until(() => closedStatus.textContent !== 'Reading the sections…');
    assert.equal(closedStatus.textContent, 'Writing the DOCX file…');
    const abandoned = requests.at(-1).worker;
    closed.dialog.close();
    await sleep(20);
    assert.deepEqual([abandoned.ended, calls.length, closedStatus.textContent], [true, 1, 'Writing the DOCX file…']);
    const next = open();
    await next.exportAs('docx');
    await sleep(20);
    assert.notEqual(requests.at(-1).worker, abandoned);
    assert.deepEqual(calls.slice(1).map((call) => call.args.contentBase64), ['AQ==']);

    // A request given up on a worker that holds another: the other goes to
    // the new worker and is answered there.
    const compiled = { title: 'T', sections: [] };
    const giveUp = new AbortController();
    const kept = dialogModule.buildDocumentFile(compiled, 'rtf', {}, new Map());
    const dropped = dialogModule.buildDocumentFile(compiled, 'pdf', {}, new Map(), giveUp.signal);
    const shared = requests.at(-1).worker;
    giveUp.abort();
    await assert.rejects(dropped, { name: 'AbortError' });
    assert.deepEqual(await kept, { bytes: new Uint8Array([1]), base64: 'AQ==' });
    const keptRequests = requests.filter((entry) => entry.request.format === 'rtf' && entry.request.compiled === compiled);
    assert.deepEqual(keptRequests.map((entry) => entry.worker === shared), [true, false]);
    assert.equal(shared.ended, true);
  } finally {
    delete globalThis.Worker;
  }
});

test('the loss scan collects each code once, in the order met; the sliced reading finds the same and keeps the blocks', async () => {
  const compiled = (...contents) => ({
    version: 1,
    title: 'T',
    sections: [
      { id: 's', type: 'folder', title: '', content: '<ul><li>hidden</li></ul>', structural: true, frontMatter: false,
        children: contents.map((content, index) => ({ id: `c${index}`, type: 'scene', title: '', content, structural: false, frontMatter: false, children: [] })) },
    ],
  });
  const cases = [
    [['<ul><li>x</li></ul>'], 'rtf', '#ffffff', ['list-structure-omitted']],
    [['<ul><li>x</li></ul>'], 'md', '#ffffff', []],
    [['<ul><li>x</li></ul>'], 'multimarkdown', '#ffffff', []],
    [['<p><i>x</i></p>', '<p><u>y</u></p>'], 'txt', '#ffffff', ['formatting-or-links-omitted']],
    [['<p><b>x</b></p>'], 'docx', '#ffffff', []],
    [['<p><a href="https://a.example/?a&amp;b">x</a></p>'], 'rtf', '#FFFFFF', ['links-omitted']],
    [['<p><a href="https://a.example/">x</a></p>'], 'csv', '#ffffff', ['formatting-or-links-omitted']],
    [['<p>x</p>'], 'fdx', '#ffffff', ['screenplay-elements-mapped-to-action']],
    [['<p>x</p>'], 'rtf', '#fafafa', ['rtf-page-color-unsupported']],
    [['<p>x</p>'], 'pdf', '#fafafa', []],
    [['<p>a<img src="x"><img src="y"></p>', '<script>1</script><table><tr><td>t</td></tr></table><a href="javascript:1">j</a>'], 'epub', '#ffffff',
      ['image-omitted', 'unsupported-content', 'table-structure-omitted', 'unsafe-link-omitted']],
    [['<ul><li><b>x</b></li></ul>'], 'fdx', '#ffffff',
      ['list-structure-omitted', 'formatting-or-links-omitted', 'screenplay-elements-mapped-to-action']],
  ];
  for (const [contents, format, pageColor, expected] of cases) {
    assert.deepEqual(dialogModule.scanExportLosses(compiled(...contents), format, pageColor), expected, `${format} ${contents}`);
    const read = await dialogModule.readExportSections(compiled(...contents), format, pageColor);
    assert.deepEqual(read.codes, expected, `read in slices: ${format} ${contents}`);
    assert.deepEqual([...read.blocks.keys()], contents, 'the blocks of each written body, structural ones left out');
    for (const content of contents) assert.deepEqual(read.blocks.get(content), parseSemanticContent(content).blocks);
  }

  // A long book is read in several slices, with the same result.
  const long = Array.from({ length: 400 }, (_, index) => `<p>part ${index} <b>bold</b> ${'word '.repeat(200)}</p>`.repeat(5));
  let yielded = 0;
  const realTimeout = globalThis.setTimeout;
  globalThis.setTimeout = (callback, ms) => {
    yielded += 1;
    return realTimeout(callback, ms);
  };
  try {
    const read = await dialogModule.readExportSections(compiled(...long), 'txt', '#ffffff');
    assert.deepEqual(read.codes, ['formatting-or-links-omitted']);
    assert.equal(read.blocks.size, long.length);
  } finally {
    globalThis.setTimeout = realTimeout;
  }
  assert.ok(yielded > 0, 'the reading gave way to the page between slices');
});

test('Base64 is built from slices of at most 32,768 bytes', () => {
  const bytes = new Uint8Array(100_003);
  for (let index = 0; index < bytes.length; index += 1) bytes[index] = (index * 7919) % 256;
  const original = String.fromCharCode;
  const sizes = [];
  String.fromCharCode = function fromCharCode(...codes) {
    sizes.push(codes.length);
    return original.apply(this, codes);
  };
  let encoded;
  try {
    encoded = dialogModule.bytesToBase64(bytes);
  } finally {
    String.fromCharCode = original;
  }
  assert.equal(encoded, Buffer.from(bytes).toString('base64'));
  assert.deepEqual(sizes, [32768, 32768, 32768, 1699]);
  assert.equal(dialogModule.bytesToBase64(new Uint8Array(0)), '');
});

test('presets: apply, save under a name, versions and the store\'s failure', async () => {
  const saved = [];
  let failWith = null;
  const stored = [
    { version: 1, name: 'Old', settings: { format: 'rtf', margin: '30', pageColor: '#FFFFFF' }, note: 'kept' },
    { version: 2, name: 'Future', settings: { format: 'pdf', marginTop: '5' } },
    { version: 1, name: 'Full', settings: { format: 'docx', paper: 'letter', orientation: 'landscape', marginTop: '10', marginRight: '11', marginBottom: '12', marginLeft: '13', textColor: '#112233', pageColor: '#445566' } },
  ];
  const store = {
    presets: stored,
    async savePresets(list) {
      if (failWith) throw new Error(failWith);
      saved.push(list);
    },
  };
  const view = open(MANUSCRIPT, store);
  const { form } = view;
  const choose = (value) => {
    form.elements.preset.value = value;
    form.elements.preset.dispatchEvent(new window.Event('change'));
  };
  const settings = () => ['format', 'paper', 'orientation', 'marginTop', 'marginRight', 'marginBottom', 'marginLeft', 'textColor', 'pageColor']
    .map((name) => form.elements[name].value);
  assert.deepEqual([...form.elements.preset.options].map((option) => option.textContent), ['Choose a preset', 'Old', 'Future', 'Full']);

  choose('1');
  assert.deepEqual(settings(), ['txt', 'a4', 'portrait', '72', '72', '72', '72', '#000000', '#ffffff'], 'version 2 is inert');
  assert.equal(form.elements.presetName.value, '');
  choose('2');
  assert.deepEqual(settings(), ['docx', 'letter', 'landscape', '10', '11', '12', '13', '#112233', '#445566']);
  assert.equal(form.elements.presetName.value, 'Full');
  choose('0');
  assert.deepEqual(settings(), ['rtf', 'letter', 'landscape', '30', '30', '30', '30', '#112233', '#ffffff']);
  assert.equal(form.elements.presetName.value, 'Old');

  const save = async (name) => {
    form.elements.presetName.value = name;
    view.click('.export-save-preset');
    await sleep();
  };
  await save('   ');
  assert.equal(view.status(), 'Enter a preset name.');
  await save('Future');
  assert.equal(view.status(), 'A preset with that name uses an unsupported version. Choose another name.');
  assert.equal(saved.length, 0);

  form.elements.marginLeft.value = '40';
  await save('  Old ');
  assert.equal(view.status(), 'Preset saved.');
  assert.deepEqual(saved[0].map((preset) => preset.name), ['Future', 'Full', 'Old']);
  assert.deepEqual(saved[0][2], {
    version: 1, name: 'Old', note: 'kept',
    settings: { format: 'rtf', margin: '30', pageColor: '#ffffff', paper: 'letter', orientation: 'landscape', marginTop: '30', marginRight: '30', marginBottom: '30', marginLeft: '40', textColor: '#112233' },
  });
  assert.equal(stored[0].settings.pageColor, '#FFFFFF', 'the store\'s list is not changed by the dialog');
  assert.deepEqual([...form.elements.preset.options].map((option) => option.textContent), ['Choose a preset', 'Future', 'Full', 'Old']);
  assert.equal(form.elements.preset.value, '');

  await save('old');
  assert.deepEqual(saved[1].map((preset) => preset.name), ['Future', 'Full', 'Old', 'old']);

  failWith = 'Could not save preset.';
  await save('Third');
  assert.equal(view.status(), 'Could not save preset.');
  assert.deepEqual([...form.elements.preset.options].map((option) => option.textContent), ['Choose a preset', 'Future', 'Full', 'Old', 'old']);
  failWith = null;
  await save('Fourth');
  assert.deepEqual(saved.at(-1).map((preset) => preset.name), ['Future', 'Full', 'Old', 'old', 'Fourth'], 'the failed preset is not in the list');
  view.dialog.close();
});

test('the Export button: no book, and the preset store of the open book', async () => {
  const alerts = [];
  window.alert = (text) => alerts.push(text);
  page.run(`books = []; activeBookId = null; manuscriptData = null;`);
  document.getElementById('compile-export-button').click();
  await sleep();
  assert.deepEqual(alerts, ['Open a book before exporting.']);
  assert.equal(document.querySelector('dialog'), null);

  page.run(`
    books = [{ id: 'b1', title: 'One', manuscript: { title: 'One', items: [{ id: 'd', type: 'scene', title: 'D' }] } },
             { id: 'b2', title: 'Two', exportPresets: [{ version: 1, name: 'Kept', settings: {} }] }];
    activeBookId = 'b1';
    manuscriptData = books[0].manuscript;
    saveResults = [false, true];
  `);
  await page.run('openCompileExport()');
  let dialog = document.querySelector('dialog.export-dialog');
  assert.deepEqual([...dialog.querySelectorAll('.export-section-group')].map((group) => group.dataset.id), ['d']);
  const form = dialog.querySelector('form');
  const save = async (name) => {
    form.elements.presetName.value = name;
    dialog.querySelector('.export-save-preset').click();
    await sleep(5);
    return dialog.querySelector('.export-status').textContent;
  };
  assert.equal(await save('First'), 'Could not save preset.');
  assert.equal(page.run(`Object.hasOwn(books[0], 'exportPresets')`), false, 'a failed save puts the entry back');
  assert.equal(await save('First'), 'Preset saved.');
  assert.equal(page.run(`JSON.stringify(books[0].exportPresets.map((preset) => preset.name))`), '["First"]');
  page.run(`activeBookId = 'b2'; manuscriptData = { title: 'Two', items: [] };`);
  assert.equal(await save('Second'), 'Reopen export for the current book.');
  assert.equal(page.run(`books[0].exportPresets.length + books[1].exportPresets.length`), 2);
  dialog.close();

  await page.run('openCompileExport()');
  dialog = document.querySelector('dialog.export-dialog');
  assert.deepEqual([...dialog.querySelector('select[name="preset"]').options].map((option) => option.textContent), ['Choose a preset', 'Kept']);
  dialog.close();

  page.run(`manuscriptData = { title: 'Broken', get items() { throw new Error('items unreadable'); } };`);
  await page.run('openCompileExport()');
  assert.equal(document.querySelector('dialog'), null);
  assert.deepEqual(alerts, ['Open a book before exporting.', 'Could not open export: items unreadable']);
});
