// The export dialog: format, print layout, sections and their order, presets
// and planning material; compiles the book, warns about what the format
// loses, runs the exporter and hands the bytes to the native save.
import { compileManuscript } from './compile-manuscript.mjs';
import { parseSemanticContent, plainText } from './semantic-content.mjs';
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';
import { bytesToBase64 } from './export-base64.mjs';

export { bytesToBase64 };

const DOCUMENT_FORMATS_URL = new URL('./vendor/document-formats.bundle.mjs', import.meta.url).href;
const DOCUMENT_WORKER_URL = new URL('./vendor/document-worker.bundle.mjs', import.meta.url).href;
const SETTING_NAMES = [
  'format', 'paper', 'orientation', 'marginTop', 'marginRight', 'marginBottom', 'marginLeft', 'textColor', 'pageColor',
];
const PRINT_SETTING_NAMES = SETTING_NAMES.slice(1);
const MARGIN_NAMES = new Set(['marginTop', 'marginRight', 'marginBottom', 'marginLeft']);
const FORMATS = [
  ['txt', 'Plain text'], ['md', 'Markdown'], ['multimarkdown', 'MultiMarkdown'], ['csv', 'CSV'], ['opml', 'OPML'],
  ['fdx', 'Final Draft'], ['docx', 'Word DOCX'], ['epub', 'EPUB'], ['rtf', 'RTF'], ['pdf', 'PDF'],
];
const CARDS = ['Output format', 'Print layout', 'Sections', 'Presets', 'Additional content'];
const NAV_SPY_OFFSET = 40;
// The formats the document worker writes, with the names the status line uses.
const PACKAGED_FORMATS = new Map([['docx', 'DOCX'], ['epub', 'EPUB'], ['rtf', 'RTF'], ['pdf', 'PDF']]);
const RUN_MARKS = ['bold', 'italics', 'underline', 'link'];
// Bodies are parsed in slices of about this length, giving way to the page
// between them.
const PARSE_SLICE_MS = 40;

let documentFormats = null;

function loadDocumentFormats() {
  documentFormats ??= import(DOCUMENT_FORMATS_URL).catch((error) => {
    documentFormats = null;
    throw error;
  });
  return documentFormats;
}

// ---- Document worker ---------------------------------------------------------

// The document files are written by a module worker, started when a document
// format is chosen or on the first document export, and kept.
let documentWorker = null;
let nextRequestId = 1;
const pendingRequests = new Map();

function startDocumentWorker() {
  const worker = new Worker(DOCUMENT_WORKER_URL, { type: 'module' });
  const settle = (id, settleWith) => {
    const request = pendingRequests.get(id);
    if (!request) return;
    pendingRequests.delete(id);
    settleWith(request);
  };
  worker.addEventListener('message', ({ data }) => settle(data.id, (request) => {
    if (data.error !== undefined) request.reject(new Error(data.error));
    else request.resolve({ bytes: data.bytes, base64: data.base64 });
  }));
  // A worker that fails to load fails what it was given; the next export
  // starts a new one.
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    worker.terminate();
    if (documentWorker === worker) documentWorker = null;
    const error = new Error(event.message || 'The document writer could not start.');
    for (const [id, request] of [...pendingRequests]) {
      if (request.worker === worker) settle(id, () => request.reject(error));
    }
  });
  return worker;
}

function documentWorkerReady() {
  documentWorker ??= startDocumentWorker();
  return documentWorker;
}

// Gives up a request whose file is no longer wanted. A worker cannot be
// stopped in the middle of a file, so the one holding the request is ended
// and a new one takes over whatever else it had been given; otherwise the
// next document export starts one.
function abandonRequest(id, reason) {
  const request = pendingRequests.get(id);
  if (!request) return;
  pendingRequests.delete(id);
  request.reject(reason);
  const ended = request.worker;
  ended.terminate();
  if (documentWorker === ended) documentWorker = null;
  for (const other of pendingRequests.values()) {
    if (other.worker !== ended) continue;
    other.worker = documentWorkerReady();
    other.worker.postMessage(other.message);
  }
}

/**
 * Writes `compiled` as "docx", "epub", "rtf" or "pdf" in the document worker
 * and resolves to the file's { bytes, base64 }. `blocks` maps each body's HTML to its
 * semantic blocks (readExportSections); `settings` is the print layout. When
 * `signal` aborts, the writing ends and the promise rejects with its reason.
 */
export function buildDocumentFile(compiled, format, settings, blocks, signal) {
  if (signal?.aborted) return Promise.reject(signal.reason);
  const worker = documentWorkerReady();
  const id = nextRequestId;
  nextRequestId += 1;
  const message = { id, compiled, format, settings, blocks };
  return new Promise((resolve, reject) => {
    pendingRequests.set(id, { worker, message, resolve, reject });
    worker.postMessage(message);
    signal?.addEventListener('abort', () => abandonRequest(id, signal.reason), { once: true });
  });
}

// Resolves in a later task, so that input and a frame that is due come
// first. Waiting for a frame instead would add a frame's time to every slice.
function giveWay() {
  return new Promise((resolve) => {
    setTimeout(resolve, 0);
  });
}

function messageOf(error) {
  return error && typeof error.message === 'string' ? error.message : String(error);
}

// ---- Markup ------------------------------------------------------------------

function element(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function field(labelText, control) {
  return element('label', { className: 'export-field' }, [element('span', { className: 'export-label', text: labelText }), control]);
}

function select(name, options) {
  const control = element('select', { name, className: 'export-input' });
  for (const [value, label] of options) control.append(element('option', { value, text: label }));
  return control;
}

function card(index, description, content, tag = 'section') {
  const heading = tag === 'fieldset'
    ? element('legend', { className: 'export-card-title', text: CARDS[index] })
    : element('h3', { className: 'export-card-title', text: CARDS[index] });
  return element(tag, { className: 'export-card', tabindex: '-1', 'data-card': String(index) }, [
    heading,
    element('p', { className: 'export-card-description', text: description }),
    ...content,
  ]);
}

function marginField(label, name) {
  return field(label, element('input', {
    type: 'number', name, value: '72', min: '0', step: 'any', required: '', className: 'export-input',
  }));
}

function buildForm() {
  const form = element('form', { method: 'dialog', className: 'export-form' });

  const close = element('button', {
    type: 'submit', value: 'cancel', className: 'export-close', 'aria-label': 'Close export dialog', text: '×',
  });
  form.append(element('header', { className: 'export-header' }, [
    element('div', { className: 'export-heading' }, [
      element('p', { className: 'export-eyebrow', text: 'COMPILE MANUSCRIPT' }),
      element('h2', { id: 'quorvel-export-title', className: 'export-title', text: 'Export book' }),
      element('p', { className: 'export-lede', text: 'Choose what to include and how your book should look.' }),
    ]),
    close,
  ]));

  const nav = element('nav', { className: 'export-nav', 'aria-label': 'Export settings' }, [
    element('p', { className: 'export-nav-title', text: 'SETTINGS' }),
  ]);
  CARDS.forEach((name, index) => nav.append(element('button', {
    type: 'button', className: 'export-nav-button', 'data-card': String(index), text: name,
  })));

  const orientation = element('div', { className: 'export-radio-group', role: 'radiogroup', 'aria-labelledby': 'export-orientation-title' }, [
    element('span', { id: 'export-orientation-title', className: 'export-label', text: 'Orientation' }),
  ]);
  for (const [value, label] of [['portrait', 'Portrait'], ['landscape', 'Landscape']]) {
    const radio = element('input', { type: 'radio', name: 'orientation', value });
    if (value === 'portrait') radio.setAttribute('checked', '');
    orientation.append(element('label', { className: 'export-radio' }, [radio, ` ${label}`]));
  }

  const cards = [
    card(0, 'Choose the file type for your export.', [
      field('Format', select('format', FORMATS)),
      element('p', {
        className: 'export-note',
        text: 'Formatting, images and links may be lost in some formats. Final Draft content is exported as action. Legacy DOC is not yet available; PDF reports unsupported characters.',
      }),
    ]),
    card(1, 'Applies to DOCX, RTF and PDF.', [
      element('div', { className: 'export-row' }, [field('Paper', select('paper', [['a4', 'A4'], ['letter', 'Letter']])), orientation]),
      element('div', { className: 'export-group' }, [
        element('span', { className: 'export-group-title', text: 'Colors' }),
        element('div', { className: 'export-row' }, [
          field('Page color', element('input', { type: 'color', name: 'pageColor', value: '#ffffff', className: 'export-color' })),
          field('Font color', element('input', { type: 'color', name: 'textColor', value: '#000000', className: 'export-color' })),
        ]),
      ]),
      element('div', { className: 'export-group' }, [
        element('span', { className: 'export-group-title' }, ['Margins ', element('span', { className: 'export-unit', text: 'points' })]),
        element('div', { className: 'export-margins' }, [
          marginField('Top', 'marginTop'), marginField('Right', 'marginRight'),
          marginField('Bottom', 'marginBottom'), marginField('Left', 'marginLeft'),
        ]),
      ]),
      element('p', { className: 'export-note', text: 'RTF does not support page color; reflowable and text formats ignore print layout.' }),
    ], 'fieldset'),
    card(2, 'Select sections and use the arrows to change their order.', [
      element('div', { className: 'export-section-list' }),
    ], 'fieldset'),
    card(3, 'Save these settings for this book.', [
      element('div', { className: 'export-preset-fields' }, [
        field('Saved preset', element('select', { name: 'preset', className: 'export-input' })),
        field('Preset name', element('input', {
          type: 'text', name: 'presetName', maxlength: '80', placeholder: 'e.g. Manuscript', className: 'export-input',
        })),
        element('button', { type: 'button', className: 'export-button export-save-preset', text: 'Save preset' }),
      ]),
    ]),
    card(4, 'Planning material is excluded unless selected.', [
      element('label', { className: 'export-check' }, [element('input', { type: 'checkbox', name: 'synopsis' }), ' Include synopsis']),
      element('label', { className: 'export-check' }, [element('input', { type: 'checkbox', name: 'notes' }), ' Include private notes']),
    ]),
  ];
  const body = element('div', { className: 'export-body' }, cards);
  // The status line sits beside the buttons, in sight however far the body
  // has scrolled.
  const status = element('p', { className: 'export-status', role: 'status', 'aria-live': 'polite' });

  form.append(element('div', { className: 'export-main' }, [nav, body]));
  form.append(element('footer', { className: 'export-footer' }, [
    status,
    element('button', { type: 'submit', value: 'cancel', className: 'export-button', text: 'Cancel' }),
    element('button', { type: 'button', className: 'export-button export-button-primary export-run', text: 'Export book' }),
  ]));
  return { form, nav, body, cards, status };
}

// ---- Section tree --------------------------------------------------------------

function isTreeEntry(item) {
  return item && !item.rootSection && (item.type === 'folder' || item.type === 'scene');
}

function renderSectionTree(manuscript, list) {
  let counter = 0;
  const renderLevel = (items, container) => {
    for (const item of Array.isArray(items) ? items : []) {
      if (!isTreeEntry(item)) continue;
      const id = String(item.id ?? '');
      const title = String(item.title ?? '') || 'Untitled section';
      const group = element('div', { className: 'export-section-group', 'data-id': id });
      const row = element('div', { className: 'export-section-row' });
      counter += 1;
      const children = element('div', {
        className: 'export-section-children', 'data-id': id, id: `export-section-children-${counter}`,
      });
      renderLevel(item.children, children);

      if (children.childElementCount > 0) {
        children.hidden = true;
        const toggle = element('button', {
          type: 'button', className: 'export-section-toggle', 'aria-controls': children.id,
          'aria-expanded': 'false', 'aria-label': `Expand ${title}`, text: '▸',
        });
        toggle.addEventListener('click', () => {
          const open = children.hidden;
          children.hidden = !open;
          toggle.textContent = open ? '▾' : '▸';
          toggle.setAttribute('aria-expanded', String(open));
          toggle.setAttribute('aria-label', `${open ? 'Collapse' : 'Expand'} ${title}`);
        });
        row.append(toggle);
      } else {
        row.append(element('span', { className: 'export-section-spacer', 'aria-hidden': 'true' }));
      }

      const checkbox = element('input', { type: 'checkbox', value: id });
      checkbox.checked = true;
      checkbox.addEventListener('change', () => {
        for (const below of children.querySelectorAll('input[type="checkbox"]')) below.checked = checkbox.checked;
      });
      row.append(element('label', { className: 'export-section-label' }, [checkbox, ` ${title}`]));

      const up = element('button', {
        type: 'button', className: 'export-section-move', title: 'Move up', 'aria-label': `Move up: ${title}`, text: '↑',
      });
      const down = element('button', {
        type: 'button', className: 'export-section-move', title: 'Move down', 'aria-label': `Move down: ${title}`, text: '↓',
      });
      up.addEventListener('click', () => {
        const previous = group.previousElementSibling;
        if (previous) group.parentElement.insertBefore(group, previous);
        up.focus();
      });
      down.addEventListener('click', () => {
        const next = group.nextElementSibling;
        if (next) group.parentElement.insertBefore(next, group);
        down.focus();
      });
      row.append(up, down);

      group.append(row, children);
      container.append(group);
    }
  };
  renderLevel(manuscript && manuscript.items, list);
}

function childGroups(container) {
  return [...container.children].filter((child) => child.classList.contains('export-section-group'));
}

function readCompileOptions(form, list) {
  const includeIds = [...list.querySelectorAll('input[type="checkbox"]')]
    .filter((box) => box.checked)
    .map((box) => box.value);
  const orderByParent = {};
  const orderLevel = (key, container) => {
    const groups = childGroups(container);
    orderByParent[key] = groups
      .filter((group) => group.querySelector('input[type="checkbox"]:checked'))
      .map((group) => group.dataset.id);
    for (const group of groups) {
      orderLevel(group.dataset.id, group.querySelector(':scope > .export-section-children'));
    }
  };
  orderLevel('', list);
  return {
    includeIds,
    orderByParent,
    includeSynopsis: form.elements.synopsis.checked,
    includeNotes: form.elements.notes.checked,
  };
}

// ---- Settings and presets --------------------------------------------------------

function readSettings(form) {
  const settings = {};
  for (const name of SETTING_NAMES) settings[name] = String(form.elements[name].value);
  return settings;
}

function writeSetting(form, name, value) {
  if (name === 'orientation') {
    const radio = [...form.querySelectorAll('input[name="orientation"]')].find((input) => input.value === value);
    if (radio) radio.checked = true;
    return;
  }
  form.elements[name].value = value;
}

function applyPreset(form, preset) {
  if (!preset || preset.version !== 1) return;
  const settings = preset.settings && typeof preset.settings === 'object' ? preset.settings : {};
  for (const name of SETTING_NAMES) {
    let value = settings[name];
    if (value === undefined && MARGIN_NAMES.has(name)) value = settings.margin;
    if (value !== undefined && value !== null) writeSetting(form, name, String(value));
  }
  form.elements.presetName.value = String(preset.name ?? '');
}

function fillPresetSelect(control, presets) {
  control.replaceChildren(element('option', { value: '', text: 'Choose a preset' }));
  presets.forEach((preset, index) => {
    control.append(element('option', { value: String(index), text: String(preset && preset.name ? preset.name : '') }));
  });
  control.value = '';
}

// ---- Exporting -------------------------------------------------------------

function runHasMark(run) {
  return RUN_MARKS.some((mark) => run && run[mark]);
}

function walkSections(sections, visit) {
  for (const section of sections) {
    visit(section);
    walkSections(section.children || [], visit);
  }
}

function contentLosses(codes, content, format) {
  for (const warning of content.warnings) codes.add(warning);
  for (const block of content.blocks) {
    if (block.type === 'list-item' && format !== 'md' && format !== 'multimarkdown') codes.add('list-structure-omitted');
    for (const run of block.runs) {
      if (['txt', 'csv', 'opml', 'fdx'].includes(format) && runHasMark(run)) codes.add('formatting-or-links-omitted');
      if (format === 'rtf' && run.link) codes.add('links-omitted');
    }
  }
}

function formatLosses(codes, format, pageColor) {
  if (format === 'fdx') codes.add('screenplay-elements-mapped-to-action');
  if (format === 'rtf' && String(pageColor).toLowerCase() !== '#ffffff') codes.add('rtf-page-color-unsupported');
}

function writtenSections(compiled) {
  const sections = [];
  walkSections(compiled.sections, (section) => {
    if (!section.structural) sections.push(section);
  });
  return sections;
}

// The losses the chosen format brings, each code once, first seen first.
export function scanExportLosses(compiled, format, pageColor) {
  const codes = new Set();
  for (const section of writtenSections(compiled)) contentLosses(codes, parseSemanticContent(section.content), format);
  formatLosses(codes, format, pageColor);
  return [...codes];
}

/**
 * Parses the bodies of `compiled` in slices, giving way to the page between them:
 * { codes, blocks }, the losses as scanExportLosses gives them and each
 * body's semantic blocks by its HTML, for the document writers. Stops with
 * the reason of `signal` once that aborts.
 */
export async function readExportSections(compiled, format, pageColor, signal) {
  const codes = new Set();
  const blocks = new Map();
  let sliceStart = performance.now();
  for (const section of writtenSections(compiled)) {
    const content = parseSemanticContent(section.content);
    contentLosses(codes, content, format);
    blocks.set(section.content, content.blocks);
    if (performance.now() - sliceStart >= PARSE_SLICE_MS) {
      await giveWay();
      signal?.throwIfAborted();
      sliceStart = performance.now();
    }
  }
  formatLosses(codes, format, pageColor);
  return { codes: [...codes], blocks };
}

// The file's content as Base64: the document formats come from the worker
// with their Base64 made there, the text formats are encoded here.
async function produceBase64(compiled, format, settings, blocks, signal) {
  const encoder = new TextEncoder();
  if (PACKAGED_FORMATS.has(format)) {
    const print = {};
    for (const name of PRINT_SETTING_NAMES) print[name] = settings[name];
    return (await buildDocumentFile(compiled, format, print, blocks, signal)).base64;
  }
  if (format === 'md' || format === 'multimarkdown') {
    const { convertMarkdown } = await loadDocumentFormats();
    return bytesToBase64(encoder.encode(exportText(compiled, format, convertMarkdown)));
  }
  if (format === 'txt') return bytesToBase64(encoder.encode(exportText(compiled, format, plainText)));
  return bytesToBase64(encoder.encode(exportStructured(compiled, format, plainText)));
}

// ---- The dialog -------------------------------------------------------------

export function openExportDialog(manuscript, store) {
  const presetStore = store || { presets: [], savePresets: async () => {} };
  let presets = JSON.parse(JSON.stringify(Array.isArray(presetStore.presets) ? presetStore.presets : []));

  const dialog = element('dialog', { className: 'export-dialog', 'aria-labelledby': 'quorvel-export-title' });
  const { form, nav, body, cards, status } = buildForm();
  dialog.append(form);
  const sectionList = form.querySelector('.export-section-list');
  renderSectionTree(manuscript, sectionList);
  fillPresetSelect(form.elements.preset, presets);

  // Work under way is shown in the status line, marked busy until the run
  // writes its outcome.
  const setStatus = (text) => {
    status.removeAttribute('aria-busy');
    status.textContent = text;
  };
  const showWork = (text) => {
    status.setAttribute('aria-busy', 'true');
    status.textContent = text;
  };

  // Navigation: a clicked button marks its card; scrolling marks the last
  // card whose top has reached the body's top (within 40 px). The scroll a
  // click starts does not overrule the click.
  const navButtons = [...nav.querySelectorAll('.export-nav-button')];
  const markCurrent = (index) => {
    navButtons.forEach((button, position) => {
      if (position === index) button.setAttribute('aria-current', 'location');
      else button.removeAttribute('aria-current');
    });
  };
  let clickScroll = null;
  const settleClickScroll = () => {
    clearTimeout(clickScroll);
    clickScroll = setTimeout(() => { clickScroll = null; }, 150);
  };
  navButtons.forEach((button, index) => button.addEventListener('click', () => {
    markCurrent(index);
    const target = cards[index];
    const top = body.scrollTop + target.getBoundingClientRect().top - body.getBoundingClientRect().top;
    settleClickScroll();
    body.scrollTo({ top, behavior: 'smooth' });
    target.focus({ preventScroll: true });
  }));
  body.addEventListener('scroll', () => {
    if (clickScroll !== null) {
      settleClickScroll();
      return;
    }
    const bodyTop = body.getBoundingClientRect().top;
    let current = 0;
    cards.forEach((target, index) => {
      if (target.getBoundingClientRect().top - bodyTop <= NAV_SPY_OFFSET) current = index;
    });
    markCurrent(current);
  });
  markCurrent(0);

  // Choosing a document format starts the worker, so that its loading is
  // done before "Export book" is pressed.
  form.elements.format.addEventListener('change', () => {
    if (PACKAGED_FORMATS.has(form.elements.format.value)) documentWorkerReady();
  });

  form.elements.preset.addEventListener('change', () => {
    const choice = form.elements.preset.value;
    if (choice === '') return;
    applyPreset(form, presets[Number(choice)]);
  });

  const savePresetButton = form.querySelector('.export-save-preset');
  savePresetButton.addEventListener('click', async () => {
    const name = form.elements.presetName.value.trim();
    if (!name) {
      setStatus('Enter a preset name.');
      return;
    }
    const current = readSettings(form);
    const existing = presets.find((preset) => preset && preset.name === name);
    if (existing && existing.version !== 1) {
      setStatus('A preset with that name uses an unsupported version. Choose another name.');
      return;
    }
    const previousSettings = existing && existing.settings && typeof existing.settings === 'object' ? existing.settings : {};
    const preset = { ...(existing || {}), version: 1, name, settings: { ...previousSettings, ...current } };
    const next = [...presets.filter((entry) => !(entry && entry.name === name)), preset];
    try {
      await presetStore.savePresets(JSON.parse(JSON.stringify(next)));
    } catch (error) {
      setStatus(messageOf(error));
      return;
    }
    presets = next;
    fillPresetSelect(form.elements.preset, presets);
    setStatus('Preset saved.');
  });

  // Enter in a field would submit the form through its first submit button,
  // the close button, and lose every choice: in the preset name it saves the
  // preset, in any other field it does nothing.
  form.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing || event.target.localName !== 'input') return;
    event.preventDefault();
    if (event.target.name === 'presetName') savePresetButton.click();
  });

  // Closing the dialog ends its exports: a run stops at its next step, so it
  // asks, writes and saves nothing more, and a file being written is given up.
  // The dialog is closed before its close event comes, so a step also looks
  // at the dialog itself.
  const closing = new AbortController();
  const { signal } = closing;
  const step = async (work) => {
    const value = await work;
    if (!dialog.open) closing.abort();
    signal.throwIfAborted();
    return value;
  };

  form.querySelector('.export-run').addEventListener('click', async () => {
    try {
      const format = form.elements.format.value;
      const settings = readSettings(form);
      const options = readCompileOptions(form, sectionList);
      const compiled = compileManuscript(manuscript, options);
      showWork('Reading the sections…');
      const { codes, blocks } = await step(readExportSections(compiled, format, settings.pageColor, signal));
      setStatus('');
      if (codes.length > 0 && !window.confirm(`This export may change or omit: ${codes.join(', ')}. Continue?`)) {
        setStatus('Export cancelled.');
        return;
      }
      if ((format === 'opml' || format === 'fdx') && (options.includeSynopsis || options.includeNotes)) {
        throw new Error('This format cannot include synopsis or notes. Turn those options off or choose CSV.');
      }
      if (PACKAGED_FORMATS.has(format)) showWork(`Writing the ${PACKAGED_FORMATS.get(format)} file…`);
      const contentBase64 = await step(produceBase64(compiled, format, settings, blocks, signal));
      setStatus('');
      const extension = format === 'multimarkdown' ? 'md' : format;
      const saved = await step(nativeBridge.invoke('save_compiled_export', { title: compiled.title, extension, contentBase64 }));
      if (saved === true) dialog.close();
      else setStatus('Export cancelled.');
    } catch (error) {
      if (dialog.open) setStatus(messageOf(error));
    }
  });

  dialog.addEventListener('close', () => {
    closing.abort();
    dialog.remove();
  });
  document.body.append(dialog);
  dialog.showModal();
}
