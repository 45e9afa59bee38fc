import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

const BODY_KEYS = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign'];

async function openDocument(id = 's-1') {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  page.run(`selectItem(${JSON.stringify(id)})`);
  page.clearSaveLog();
  const $ = (selector) => page.document.querySelector(selector);
  const item = () => JSON.parse(page.run(`JSON.stringify(findItemById(${JSON.stringify(id)}))`));
  return { page, manuscript, $, item };
}

test('a stored body record sets only its own seven keys', async () => {
  const { page, $ } = await openDocument();
  page.run(`applySavedBodyFormatting({ bodyFormatting: {
    fontFamily: "'Lato', sans-serif", fontSize: '24px', textAlign: 'center',
    backgroundImage: 'url(https://example.invalid/track.png)', position: 'fixed', inset: '0',
  } })`);
  const style = $('#primary-editor').style;
  assert.equal(style.fontSize, '24px');
  assert.equal(style.textAlign, 'center');
  assert.equal(style.backgroundImage, '');
  assert.equal(style.position, '');
  page.run('applySavedBodyFormatting({})');
  assert.equal(style.fontSize, '24px', 'a document without a record changes nothing');
});

test('a body-wide change wraps loose content and styles every block alike', async () => {
  const { page, $, item } = await openDocument();
  const body = $('#primary-editor');
  body.innerHTML = 'bare line<p>para <b>bold</b></p><!--c-->tail<br>';
  page.run('setEditorAlignment("center")');
  assert.equal(body.innerHTML.replace(/ style="[^"]*"/g, ''),
    '<div>bare line</div><p>para <b>bold</b></p><!--c--><div>tail<br></div>');
  const stored = item();
  assert.deepEqual(Object.keys(stored.bodyFormatting).sort(), [...BODY_KEYS].sort());
  assert.equal(stored.bodyFormatting.textAlign, 'center');
  for (const block of body.children) {
    assert.equal(block.style.textAlign, 'center');
    assert.equal(block.style.color, 'inherit');
    assert.equal(block.querySelector('[style]'), null, 'inline runs keep their own markup');
  }
  assert.equal(body.style.textAlign, 'center');
  assert.equal(body.style.color, '', 'the body itself keeps its colour');
  // The body change stored the styled markup and asked for the autosave.
  assert.equal(stored.content, body.innerHTML);
  assert.deepEqual(page.saveLog, ['autosave']);
});

test('title formatting merges into its record, leaves the body and autosaves', async () => {
  const { page, $, item } = await openDocument();
  const bodyBefore = $('#primary-editor').outerHTML;
  page.run('setActiveEditorSurface("title")');
  page.run('setEditorFontFamily("Lato"); setEditorFontSize("32px"); setEditorFontFamily("Georgia")');
  assert.deepEqual(item().titleFormatting, { fontFamily: "'Georgia', sans-serif", fontSize: '32px' });
  assert.equal($('#primary-title-input').style.fontSize, '32px');
  assert.equal($('#primary-editor').outerHTML, bodyBefore);
  assert.equal(item().bodyFormatting, undefined);
  assert.deepEqual(page.saveLog, ['autosave', 'autosave', 'autosave']);
  assert.equal(page.run('applyTitleFormatting({ fontSize: "12px" }, findItemById("f-act1"))'), false, 'folders get none');
});

test('inline styles need a selection inside the body', async () => {
  const { page, $ } = await openDocument();
  const body = $('#primary-editor');
  const selection = page.window.getSelection();
  const range = page.document.createRange();
  range.setStart(body.querySelector('p').firstChild, 2);
  selection.removeAllRanges();
  selection.addRange(range);
  assert.equal(page.run('execCmd("bold")'), false, 'a collapsed caret');
  range.selectNodeContents($('#inspector-type'));
  selection.removeAllRanges();
  selection.addRange(range);
  assert.equal(page.run('execCmd("bold")'), false, 'a selection outside the body');
  const event = new page.window.KeyboardEvent('keydown', { key: 'B', ctrlKey: true, bubbles: true, cancelable: true });
  body.dispatchEvent(event);
  assert.equal(event.defaultPrevented, true, 'Ctrl+B in the body is swallowed');
  assert.deepEqual(page.saveLog, []);
});

test('a folder leaves every formatting operation inert', async () => {
  const { page, $, manuscript } = await openDocument('f-act1');
  for (const call of ['execCmd("bold")', 'setEditorAlignment("center")', 'setEditorFontSize("24px")', 'setEditorLineHeight("2")']) {
    assert.equal(page.run(call), false, call);
  }
  page.run('setActiveEditorSurface("title"); setEditorFontFamily("Lato")');
  assert.deepEqual(page.saveLog, []);
  assert.equal(manuscript.items[0].titleFormatting, undefined);
  for (const control of page.document.querySelectorAll('[data-editor-command]')) {
    assert.equal(control.disabled, true, control.id || control.title);
  }
});

test('pressed states follow the first block', async () => {
  const { page, $ } = await openDocument();
  $('#primary-editor').innerHTML = '<p style="text-align: center; font-weight: 700">a</p><p>b</p>';
  page.run('updateToolbarFormattingState()');
  const pressed = ['bold', 'italic', 'underline', 'align-left', 'align-center', 'align-justify']
    .map((name) => [$(`#toolbar-${name}`).getAttribute('aria-pressed'), $(`#toolbar-${name}`).classList.contains('is-active')]);
  assert.deepEqual(pressed, [['true', true], ['false', false], ['false', false], ['false', false], ['true', true], ['false', false]]);
});
