import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace } from './load-page.mjs';

const lint = (start, end, kind, message) => ({
  span: () => ({ start, end }),
  ...(kind === undefined ? {} : { lint_kind: () => kind }),
  ...(message === undefined ? {} : { message: () => message }),
});

// The issues as plain records, for comparison.
function normalize(page, lints, text) {
  page.window.__lints = lints;
  page.window.__text = text;
  return JSON.parse(page.run('JSON.stringify(normalizeHarperIssues(window.__lints, window.__text))'));
}

const OWN_MESSAGE = 'Use \u201con the bed\u201d when someone is standing atop it.';

test('checker lints become issues: kinds, messages, code points, the own rule and the order', async () => {
  const page = await loadWorkspace();
  const cases = [
    { name: 'Spelling', lints: [lint(0, 3, 'Spelling', 'Did you mean')], text: 'abc', expected: [{ start: 0, end: 3, kind: 'spelling', message: 'Did you mean' }] },
    { name: 'SPELLING', lints: [lint(0, 3, 'SPELLING', 'x')], text: 'abc', expected: [{ start: 0, end: 3, kind: 'spelling', message: 'x' }] },
    { name: 'Grammar', lints: [lint(0, 3, 'Grammar', 'y')], text: 'abc', expected: [{ start: 0, end: 3, kind: 'grammar', message: 'y' }] },
    { name: 'no kind, no message', lints: [lint(1, 2)], text: 'abc', expected: [{ start: 1, end: 2, kind: 'grammar', message: 'Writing suggestion' }] },
    // The checker counts UTF-16 units: "speling" is 10-17 after the emoji, 9-16 in code points.
    { name: 'emoji before', lints: [lint(10, 17, 'Spelling', 'm')], text: '\u{1F600} I like speling words.', expected: [{ start: 9, end: 16, kind: 'spelling', message: 'm' }] },
    { name: 'own rule, upper case', lints: [], text: 'He was STANDING IN THE BED.', expected: [{ start: 16, end: 26, kind: 'grammar', message: OWN_MESSAGE }] },
    { name: 'own rule, several blanks before in', lints: [], text: 'standing \t  in the bed', expected: [{ start: 12, end: 22, kind: 'grammar', message: OWN_MESSAGE }] },
    { name: 'own rule after an emoji', lints: [], text: '\u{1F600} standing in the bed', expected: [{ start: 11, end: 21, kind: 'grammar', message: OWN_MESSAGE }] },
    { name: 'two blanks inside the phrase', lints: [], text: 'standing in  the bed', expected: [] },
    { name: 'understanding', lints: [], text: 'understanding in the bed', expected: [] },
    { name: 'bedroom', lints: [], text: 'standing in the bedroom', expected: [] },
    {
      name: 'order: by start, longer first',
      lints: [lint(5, 6, 'Grammar', 'c'), lint(0, 2, 'Grammar', 'a'), lint(0, 4, 'Grammar', 'b')],
      text: 'abcdefg',
      expected: [
        { start: 0, end: 4, kind: 'grammar', message: 'b' },
        { start: 0, end: 2, kind: 'grammar', message: 'a' },
        { start: 5, end: 6, kind: 'grammar', message: 'c' },
      ],
    },
  ];
  for (const { name, lints, text, expected } of cases) {
    assert.deepEqual(normalize(page, lints, text), expected, name);
  }
});

test('code points to text offsets', async () => {
  const page = await loadWorkspace();
  const cases = [
    ['plain', 'abc', 2, 2],
    ['past the end', 'abc', 9, 3],
    ['after an emoji', '\u{1F600}ab', 1, 2],
    ['two emoji', '\u{1F600}\u{1F601}x', 2, 4],
    ['inside', 'a\u{1F600}b', 3, 4],
  ];
  for (const [name, text, index, expected] of cases) {
    page.window.__text = text;
    assert.equal(page.run(`codePointIndexToCodeUnitOffset(window.__text, ${index})`), expected, name);
  }
});

// Marks the body's fixture and gives its HTML with marks shown as [kind:...].
function mark(page, html, issues, text = null) {
  const body = page.document.getElementById('primary-editor');
  body.innerHTML = html;
  page.window.__issues = issues;
  page.window.__text = text ?? body.textContent;
  page.run('highlightWritingIssues(window.__issues, window.__text)');
  return body.innerHTML.replace(/<span data-writing-check="(\w+)"[^>]*>/g, '[$1:').replace(/<\/span>/g, ']');
}

const issue = (start, end, kind = 'grammar', message = 'm') => ({ start, end, kind, message });

test('marking: overlaps, equal starts, blocks, line breaks and the caret', async () => {
  const page = await loadWorkspace();
  const cases = [
    { name: 'one word', html: 'I like speling words.', issues: [issue(7, 14, 'spelling')], expected: 'I like [spelling:speling] words.' },
    { name: 'overlap: the later start wins', html: 'abcdefgh', issues: [issue(0, 4), issue(2, 6)], expected: 'ab[grammar:cdef]gh' },
    { name: 'equal starts: the longer wins', html: 'abcdefgh', issues: [issue(1, 3), issue(1, 6)], expected: 'a[grammar:bcdef]gh' },
    { name: 'adjacent issues both marked', html: 'abcdef', issues: [issue(0, 3), issue(3, 6)], expected: '[grammar:abc][grammar:def]' },
    { name: 'across blocks skipped', html: '<p>ab</p><p>cd</p>', issues: [issue(1, 3), issue(3, 4)], expected: '<p>ab</p><p>c[grammar:d]</p>' },
    { name: 'around a line break', html: '<p>ab<br>cd</p>', issues: [issue(1, 3)], expected: '<p>a[grammar:b<br>c]d</p>' },
    { name: 'emoji before', html: '\u{1F600} I like speling words.', issues: [issue(9, 16, 'spelling')], expected: '\u{1F600} I like [spelling:speling] words.' },
    { name: 'outside the body text', html: 'abc', text: 'abcdefghij', issues: [issue(2, 9), issue(0, 1)], expected: '[grammar:a]bc' },
    { name: 'empty issue dropped', html: 'abc', issues: [issue(1, 1)], expected: 'abc' },
  ];
  for (const { name, html, issues, expected, text } of cases) {
    assert.equal(mark(page, html, issues, text), expected, name);
  }

  // A new check first removes the old marks; the caret keeps its offset.
  const body = page.document.getElementById('primary-editor');
  body.innerHTML = 'I like speling words.';
  page.run(`restoreEditorSelection(document.getElementById('primary-editor'), { start: 21, end: 21 })`);
  mark(page, 'I like speling words.', [issue(7, 14, 'spelling')]);
  page.window.__text = body.textContent;
  page.run('highlightWritingIssues([{ start: 2, end: 6, kind: "grammar", message: "g" }], window.__text)');
  assert.equal(body.querySelectorAll('[data-writing-check]').length, 1);
  page.run(`restoreEditorSelection(document.getElementById('primary-editor'), { start: 21, end: 21 })`);
  page.run('highlightWritingIssues([{ start: 7, end: 14, kind: "spelling", message: "s" }], window.__text)');
  assert.deepEqual(page.run(`JSON.stringify(getEditorSelectionOffsets(document.getElementById('primary-editor')))`), '{"start":21,"end":21}');
  const selection = page.window.getSelection();
  assert.equal(selection.anchorNode.data, ' words.', 'the caret is in the text after the mark');
});

test('clean HTML, unwrapping and the marks an edit touches', async () => {
  const page = await loadWorkspace();
  const body = page.document.getElementById('primary-editor');
  body.innerHTML = '<p>ab<br>cd <b>ef</b> gh</p>';
  page.window.__text = body.textContent;
  page.run(`highlightWritingIssues([
    { start: 1, end: 3, kind: 'grammar', message: 'a' },
    { start: 8, end: 10, kind: 'spelling', message: 'b' },
  ], window.__text)`);
  assert.equal(body.querySelectorAll('[data-writing-check]').length, 2);
  assert.equal(page.run(`getCleanEditorHtml(document.getElementById('primary-editor'))`), '<p>ab<br>cd <b>ef</b> gh</p>');
  assert.equal(body.querySelectorAll('[data-writing-check]').length, 2, 'the live body keeps its marks');

  // A caret inside the second mark touches only that mark.
  const second = body.querySelectorAll('[data-writing-check]')[1];
  const range = page.document.createRange();
  range.setStart(second.firstChild, 1);
  range.collapse(true);
  page.window.getSelection().removeAllRanges();
  page.window.getSelection().addRange(range);
  assert.equal(page.run(`getWritingHighlightsAtSelection(document.getElementById('primary-editor')).map((m) => m.textContent).join()`), 'gh');
  // A selection over both touches both.
  page.run(`restoreEditorSelection(document.getElementById('primary-editor'), { start: 0, end: 10 })`);
  assert.equal(page.run(`getWritingHighlightsAtSelection(document.getElementById('primary-editor')).length`), 2);

  // Unwrapping the mark around the line break keeps the break; text nodes merge.
  page.run(`clearWritingHighlights(document.getElementById('primary-editor'), [document.querySelector('[data-writing-check]')])`);
  assert.equal(body.innerHTML.replace(/<span[^>]*>/g, '[').replace(/<\/span>/g, ']'), '<p>ab<br>cd <b>ef</b> [gh]</p>');
  assert.equal(body.querySelector('p').firstChild.data, 'ab');
  page.run(`clearWritingHighlights(document.getElementById('primary-editor'))`);
  assert.equal(body.innerHTML, '<p>ab<br>cd <b>ef</b> gh</p>');
  assert.equal(body.querySelector('p').lastChild.data, ' gh', 'adjacent text nodes are merged');
});

test('an edit inside a mark unwraps it, keeps the others and stores no mark', async () => {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'T', items: [{ id: 'f', type: 'folder', title: 'F', children: [
    { id: 's', type: 'scene', title: 'S', content: 'I like speling words and we was.' },
  ] }] });
  page.run(`selectItem('s')`);
  const body = page.document.getElementById('primary-editor');
  page.window.__text = body.textContent;
  page.run(`highlightWritingIssues([
    { start: 7, end: 14, kind: 'spelling', message: 's' },
    { start: 28, end: 31, kind: 'grammar', message: 'g' },
  ], window.__text)`);
  const first = body.querySelector('[data-writing-check]');
  first.firstChild.data = 'spellling';
  const range = page.document.createRange();
  range.setStart(first.firstChild, 5);
  range.collapse(true);
  page.window.getSelection().removeAllRanges();
  page.window.getSelection().addRange(range);
  page.run('onEditorContentChange()');
  assert.deepEqual([...body.querySelectorAll('[data-writing-check]')].map((m) => m.textContent), ['was']);
  assert.equal(page.run(`findItemById('s').content`), 'I like spellling words and we was.');
  assert.equal(page.run(`JSON.stringify(getEditorSelectionOffsets(document.getElementById('primary-editor')))`), '{"start":12,"end":12}');
  assert.deepEqual(page.saveLog, ['autosave']);
});

test('the check: what is sent, stale results, two presses and failures', async () => {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'T', items: [{ id: 'f', type: 'folder', title: 'F', children: [
    { id: 's', type: 'scene', title: 'S', content: '<p>We was</p><p>there<img src=x onerror="window.__ran = 2"></p>' },
    { id: 's2', type: 'scene', title: 'Other', content: '<p>other</p>' },
    { id: 'blank', type: 'scene', title: 'Blank', content: '<p> </p>' },
  ] }, { id: 'r', type: 'folder', rootSection: 'character', title: 'Character', children: [
    { id: 'c', type: 'reference', referenceType: 'character', title: 'Ann', content: 'text' },
  ] }] });
  // A stand-in checker that answers when the test says so.
  page.run(`
    window.__sent = [];
    window.__answers = [];
    window.harperGrammarReady = Promise.resolve({
      lint: (text) => { __sent.push(text); return new Promise((resolve) => __answers.push(resolve)); },
    });
  `);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const answer = async (lints) => { page.run(`__answers.shift()(${lints})`); await settle(); await settle(); };

  page.run(`selectItem('s')`);
  assert.equal(page.run('getActiveScenePlainText()'), 'We wasthere');
  page.run('checkWritingWithHarper(); checkWritingWithHarper();');
  await settle();
  assert.deepEqual(JSON.parse(page.run('JSON.stringify(__sent)')), ['We wasthere'], 'two presses lint once');
  await answer('[{ span: () => ({ start: 3, end: 6 }), lint_kind: () => "Agreement", message: () => "Use were" }]');
  const marks = page.document.querySelectorAll('#primary-editor [data-writing-check]');
  assert.equal(marks.length, 1);
  assert.equal(marks[0].textContent, 'was');
  assert.equal(page.window.__ran, undefined, 'the stored markup ran nothing');

  // An edit before the answer discards it.
  page.run('checkWritingWithHarper()');
  await settle();
  page.run('onEditorContentChange()');
  await answer('[{ span: () => ({ start: 0, end: 2 }), message: () => "x" }]');
  assert.deepEqual([...page.document.querySelectorAll('#primary-editor [data-writing-check]')].map((m) => m.textContent), ['was'],
    'the stale result changed nothing');

  // Another document selected before the answer: nothing is painted.
  page.run('checkWritingWithHarper()');
  await settle();
  page.run(`selectItem('s2')`);
  await answer('[{ span: () => ({ start: 0, end: 2 }), message: () => "x" }]');
  assert.equal(page.document.querySelectorAll('#primary-editor [data-writing-check]').length, 0);

  // A reference, a folder and a blank document send nothing.
  const before = page.run('__sent.length');
  for (const id of ['c', 'f', 'blank']) {
    page.run(`activeItemId = ${JSON.stringify(id)}; checkWritingWithHarper();`);
    await settle();
  }
  assert.equal(page.run('__sent.length'), before);

  // A failing checker warns and the next check runs again.
  page.run(`selectItem('s2'); window.__warnings = []; console.warn = (...args) => __warnings.push(args.map(String).join(' '));
    window.harperGrammarReady = Promise.reject(new Error('no worker'));
    window.harperGrammarReady.catch(() => {});`);
  page.run('checkWritingWithHarper()');
  await settle();
  await settle();
  assert.deepEqual(JSON.parse(page.run('JSON.stringify(__warnings)')), ['Harper check failed. Error: no worker']);
  assert.equal(page.run('writingCheckInFlight'), false);
  assert.deepEqual(page.errors, []);
});
