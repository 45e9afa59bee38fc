import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

function words(count) {
  return Array.from({ length: count }, (_, index) => `w${index}`).join(' ');
}

test('word statistics: counts, characters and reading time', async () => {
  const page = await loadWorkspace();
  const cases = [
    { text: '', expected: ['0 words', '0 chars', '0 min read'] },
    { text: '   \n\t ', expected: ['0 words', '0 chars', '0 min read'] },
    { text: 'hello', expected: ['1 words', '5 chars', '1 min read'] },
    { text: words(200), expected: ['200 words', null, '1 min read'] },
    { text: words(201), expected: ['201 words', null, '2 min read'] },
    // Tags are removed without a separator, so blocks run together.
    { text: '<p>ab</p><p>cd</p>', expected: ['1 words', '4 chars', '1 min read'] },
    { text: ' one\u00a0two\n\nthree ', expected: ['3 words', '14 chars', '1 min read'] },
  ];
  for (const { text, expected } of cases) {
    page.window.__text = text;
    page.run('updateWordStats(window.__text)');
    const shown = ['editor-word-count', 'editor-char-count', 'editor-read-time']
      .map((id) => page.document.getElementById(id).textContent);
    expected.forEach((value, index) => {
      if (value !== null) assert.equal(shown[index], value, `${JSON.stringify(text.slice(0, 20))}: ${value}`);
    });
  }
});

test('word counting agrees with splitting at white-space runs', async () => {
  const page = await loadWorkspace();
  const alphabet = ['a', 'b', ' ', '\n', '\t', '\u00a0', '\u2003', '\u3000', '\ufeff', '\u200b', 'é', '😀'];
  let seed = 7;
  const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
  for (let round = 0; round < 300; round += 1) {
    const length = next() % 30;
    let text = '';
    for (let index = 0; index < length; index += 1) text += alphabet[next() % alphabet.length];
    const trimmed = text.trim();
    const reference = trimmed ? trimmed.split(/\s+/).length : 0;
    page.window.__text = trimmed;
    assert.equal(page.run('countEditorWords(window.__text)'), reference, JSON.stringify(text));
  }
});

test('target badges follow the active item target', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  page.run('activeItemId = "s-1"');
  const scene = manuscript.items[0].children[0];
  const reached = page.document.getElementById('target-word-count-reached');
  const notReached = page.document.getElementById('target-word-count-not-reached');
  const cases = [
    { target: 500, count: 499, reached: false, notReached: true },
    { target: 500, count: 500, reached: true, notReached: false },
    { target: '500', count: 501, reached: true, notReached: false },
    { target: 0, count: 10, reached: false, notReached: false },
    { target: -5, count: 10, reached: false, notReached: false },
    { target: 'lots', count: 10, reached: false, notReached: false },
    { target: undefined, count: 10, reached: false, notReached: false },
  ];
  for (const entry of cases) {
    scene.targetWords = entry.target;
    page.run(`updateTargetWordCountStatus(${entry.count})`);
    assert.equal(!reached.classList.contains('hidden'), entry.reached, `reached at ${entry.target}/${entry.count}`);
    assert.equal(!notReached.classList.contains('hidden'), entry.notReached, `not reached at ${entry.target}/${entry.count}`);
  }
});

test('manuscript total counts documents only, grouped by locale', async () => {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  manuscript.items[2].children[0].content = 'reference words are not counted';
  assert.equal(page.run('calculateTotalWords()'), 7);
  assert.equal(page.document.getElementById('total-manuscript-words').textContent, '7 words total');
  manuscript.items[1].children[1].content = words(12345);
  page.run('calculateTotalWords()');
  assert.equal(page.document.getElementById('total-manuscript-words').textContent, '12,351 words total');
});

test('text offsets count UTF-16 units with nothing between blocks', async () => {
  const page = await loadWorkspace();
  const { document, window } = page;
  const editor = document.getElementById('primary-editor');
  editor.innerHTML = '<p>ab</p><p>cd</p>';
  const [first, second] = editor.querySelectorAll('p');
  const selection = window.getSelection();
  const range = document.createRange();
  range.setStart(second.firstChild, 0);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
  assert.deepEqual({ ...page.run('getEditorSelectionOffsets(document.getElementById("primary-editor"))') }, { start: 2, end: 2 });
  assert.equal(page.run('getTextBeforeSelection(document.getElementById("primary-editor"), 0)'), 'ab');

  // Restoring offset 2 lands at the end of the earlier text node.
  page.run('restoreEditorSelection(document.getElementById("primary-editor"), { start: 2, end: 3 })');
  const restored = selection.getRangeAt(0);
  assert.equal(restored.startContainer, first.firstChild);
  assert.equal(restored.startOffset, 2);
  assert.equal(restored.endContainer, second.firstChild);
  assert.equal(restored.endOffset, 1);

  // Beyond the text: after the surface's last child.
  page.run('restoreEditorSelection(document.getElementById("primary-editor"), { start: 99, end: 99 })');
  assert.equal(selection.getRangeAt(0).startContainer, editor);
  assert.equal(selection.getRangeAt(0).startOffset, 2);

  // A line break adds nothing; an astral character counts two units.
  editor.innerHTML = '<div>x😀<br>y</div>';
  const y = editor.querySelector('div').lastChild;
  range.setStart(y, 1);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
  assert.equal(page.run('getEditorSelectionOffsets(document.getElementById("primary-editor")).start'), 4);

  // A selection outside the surface gives null; a null record changes nothing.
  range.selectNodeContents(document.getElementById('editor-word-count'));
  selection.removeAllRanges();
  selection.addRange(range);
  assert.equal(page.run('getEditorSelectionOffsets(document.getElementById("primary-editor"))'), null);
  page.run('restoreEditorSelection(document.getElementById("primary-editor"), null)');
  assert.equal(selection.getRangeAt(0).startContainer, document.getElementById('editor-word-count'));
});

test('replaceEditorText swaps a span and leaves the caret after it', async () => {
  const page = await loadWorkspace();
  const editor = page.document.getElementById('primary-editor');
  editor.innerHTML = '<p>say brb now</p>';
  page.run('replaceEditorText(document.getElementById("primary-editor"), 4, 7, "be right back")');
  assert.equal(editor.textContent, 'say be right back now');
  assert.equal(page.run('getEditorSelectionOffsets(document.getElementById("primary-editor")).start'), 17);

  const input = page.document.getElementById('primary-title-input');
  input.value = 'tbd title';
  page.run('replaceEditorText(document.getElementById("primary-title-input"), 0, 3, "to be decided")');
  assert.equal(input.value, 'to be decided title');
  assert.equal(input.selectionStart, 13);
  assert.deepEqual({ ...page.run('getEditorSelectionOffsets(document.getElementById("primary-title-input"))') }, { start: 13, end: 13 });
});

test('plain-text paste splits CR LF, CR and LF into lines and saves through the autosave', async () => {
  const page = await loadWorkspace();
  const { document, window } = page;
  page.setManuscript(sampleManuscript());
  page.run('selectItem("s-1")');
  page.clearSaveLog();
  const editor = document.getElementById('primary-editor');
  editor.innerHTML = '<p>start</p>';
  const range = document.createRange();
  range.setStart(editor.querySelector('p').firstChild, 5);
  range.collapse(true);
  window.getSelection().removeAllRanges();
  window.getSelection().addRange(range);

  const event = new window.Event('paste', { cancelable: true });
  event.clipboardData = { getData: (type) => (type === 'text/plain' ? 'one\r\ntwo\nthree' : '<b>html</b>') };
  window.__event = event;
  page.run('handlePlainTextPaste(window.__event, document.getElementById("primary-editor"))');
  assert.equal(event.defaultPrevented, true);
  assert.equal(editor.innerHTML, '<p>startone<br>two<br>three</p>');
  const caret = window.getSelection().getRangeAt(0);
  assert.ok(caret.collapsed);
  assert.equal(caret.startContainer.childNodes[caret.startOffset - 1].data, 'three');
  const scene = page.run('findItemById("s-1")');
  assert.equal(scene.content, '<p>startone<br>two<br>three</p>');
  assert.deepEqual(page.saveLog, ['autosave']);

  // Without clipboard data the web view pastes as usual.
  const bare = new window.Event('paste', { cancelable: true });
  window.__event = bare;
  page.run('handlePlainTextPaste(window.__event, document.getElementById("primary-editor"))');
  assert.equal(bare.defaultPrevented, false);

  // A selection outside the body: cancelled, nothing inserted.
  window.getSelection().selectAllChildren(document.getElementById('editor-word-count'));
  const outside = new window.Event('paste', { cancelable: true });
  outside.clipboardData = { getData: () => 'x' };
  window.__event = outside;
  page.run('handlePlainTextPaste(window.__event, document.getElementById("primary-editor"))');
  assert.equal(outside.defaultPrevented, true);
  assert.equal(editor.innerHTML, '<p>startone<br>two<br>three</p>');
});

test('body and title edits store, stamp and ask only for the debounced save', async () => {
  const page = await loadWorkspace();
  page.setManuscript(sampleManuscript());
  page.run('selectItem("s-5")');
  page.clearSaveLog();
  const editor = page.document.getElementById('primary-editor');
  editor.innerHTML = '<p>seven eight</p>';
  page.run('onEditorContentChange()');
  const scene = page.run('findItemById("s-5")');
  assert.equal(scene.content, '<p>seven eight</p>');
  assert.equal(typeof scene.modifiedAt, 'number');
  page.run('updateActiveItemTitle("  ")');
  assert.equal(scene.title, '  ');
  assert.deepEqual(page.saveLog, ['autosave', 'autosave']);
  // The untitled document is named in the binder by its text.
  assert.match(page.document.getElementById('binder-tree').textContent, /seven eight/);

  // With no active item, edits are ignored.
  page.run('activeItemId = null');
  page.clearSaveLog();
  page.run('onEditorContentChange(); updateActiveItemTitle("x")');
  assert.deepEqual(page.saveLog, []);
});

test('folders and empty books disable the editor with their messages', async () => {
  const page = await loadWorkspace();
  const { document } = page;
  page.setManuscript(sampleManuscript());
  page.run('selectItem("f-act1")');
  const title = document.getElementById('primary-title-input');
  const editor = document.getElementById('primary-editor');
  const message = document.getElementById('primary-editor-empty-message');
  assert.equal(title.disabled, true);
  assert.equal(title.placeholder, 'Select an item');
  assert.equal(editor.getAttribute('contenteditable'), 'false');
  assert.equal(editor.getAttribute('aria-disabled'), 'true');
  assert.equal(message.textContent, 'Folders organize documents. Rename this folder in the Binder.');
  assert.equal(message.classList.contains('hidden'), false);
  const controls = [...document.querySelectorAll('[data-editor-command]')];
  assert.ok(controls.length >= 10);
  assert.ok(controls.every((control) => control.disabled && control.classList.contains('opacity-40')));

  page.run('selectItem("s-1")');
  assert.equal(title.disabled, false);
  assert.equal(title.placeholder, 'Item Title...');
  assert.equal(editor.getAttribute('contenteditable'), 'true');
  assert.equal(message.classList.contains('hidden'), true);
  assert.ok(controls.every((control) => !control.disabled));

  page.run('clearEmptyBookWorkspace()');
  assert.equal(page.run('activeItemId'), null);
  assert.equal(title.placeholder, 'Add a document or folder first');
  assert.equal(message.textContent, 'Add a document or folder first to begin writing.');
  assert.equal(document.getElementById('inspector-type').textContent, 'Book');
  assert.equal(document.getElementById('inspector-status').value, 'To Do');
  assert.equal(document.getElementById('editor-word-count').textContent, '0 words');
});

test('the active surface follows focus and body selections only', async () => {
  const page = await loadWorkspace();
  const { document, window } = page;
  page.run('setActiveEditorSurface("title")');
  window.getSelection().selectAllChildren(document.getElementById('inspector-type'));
  page.run('handlePrimaryEditorSelectionChange()');
  assert.equal(page.run('activeEditorSurface'), 'title');
  const editor = document.getElementById('primary-editor');
  editor.innerHTML = '<p>x</p>';
  window.getSelection().selectAllChildren(editor.firstChild);
  page.run('handlePrimaryEditorSelectionChange()');
  assert.equal(page.run('activeEditorSurface'), 'body');
});
