import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace } from './load-page.mjs';

test('the typing macro that ends the text, longest first', async () => {
  const page = await loadWorkspace();
  const cases = [
    ['a --', '\u2014'],
    ['wait...', '\u2026'],
    ['go->', '\u2192'],
    ['<-', '\u2190'],
    // "--" is the longest trigger that ends "<--".
    ['<--', '\u2014'],
    ['a!=', '\u2260'],
    ['a-', null],
    ['', null],
    ['-- ', null],
  ];
  for (const [text, expected] of cases) {
    page.window.__text = text;
    assert.equal(page.run('findTypingMacro(window.__text)?.replacement ?? null'), expected, JSON.stringify(text));
  }
  assert.equal(page.run('Object.isFrozen(TYPING_MACROS) && TYPING_MACROS.map((m) => m.trigger).join(" ")'), '-- ... -> <- !=');
});

test('mention context before the caret of a text field', async () => {
  const page = await loadWorkspace();
  const field = page.document.createElement('textarea');
  page.document.body.appendChild(field);
  const cases = [
    { text: 'Hi @', expected: { start: 3, end: 4, query: '', referenceType: 'character' } },
    { text: 'word@An', expected: { start: 4, end: 7, query: 'An', referenceType: 'character' } },
    { text: 'mail ann@example.org', expected: { start: 8, end: 20, query: 'example.org', referenceType: 'character' } },
    { text: 'at #har', expected: { start: 3, end: 7, query: 'har', referenceType: 'location' } },
    { text: '/si', expected: { start: 0, end: 3, query: 'si', referenceType: 'macro' } },
    { text: 'a/b@c', expected: { start: 3, end: 5, query: 'c', referenceType: 'character' } },
    { text: '@Ann ', expected: null },
    { text: 'plain', expected: null },
  ];
  for (const { text, expected } of cases) {
    field.value = text;
    field.setSelectionRange(text.length, text.length);
    page.window.__field = field;
    const context = JSON.parse(page.run(`JSON.stringify(getCharacterMentionContext(window.__field))`));
    if (context) delete context.caretRect;
    assert.deepEqual(context, expected, text);
  }
  field.value = '@Ann';
  field.setSelectionRange(0, 4);
  assert.equal(page.run('getCharacterMentionContext(window.__field)'), null, 'a selection is not a caret');
});

test('mention suggestions: direct children of the section, sorted; macros in list order', async () => {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'T', items: [
    { id: 'f', type: 'folder', title: 'F', children: [{ id: 's', type: 'scene', title: 'Bob', content: '' }] },
    { id: 'rc', type: 'folder', rootSection: 'character', title: 'Character', children: [
      { id: 'c1', type: 'reference', referenceType: 'character', title: 'Bob', content: '' },
      { id: 'c2', type: 'reference', referenceType: 'character', title: 'Ann Lee', content: '' },
      { id: 'c3', type: 'reference', referenceType: 'character', title: '  ', content: '' },
      { id: 'c4', type: 'reference', referenceType: 'location', title: 'Bobby Town', content: '' },
      { id: 'c5', type: 'folder', title: 'Group', children: [
        { id: 'c6', type: 'reference', referenceType: 'character', title: 'Nested Ann', content: '' },
      ] },
    ] },
    { id: 'rl', type: 'folder', rootSection: 'location', title: 'Location', children: [
      { id: 'l1', type: 'reference', referenceType: 'location', title: 'Harbour', content: '' },
    ] },
  ] });
  page.run(`textMacros = [{ abbreviation: 'sig', text: 'Best, Ann' }, { abbreviation: 'sign', text: '<b>x</b>' }, { abbreviation: 'addr', text: '1 Road' }]`);
  const titles = (query, type) => page.run(`getCharacterMentionCandidates(${JSON.stringify(query)}, '${type}').map((c) => c.title).join('|')`);
  const cases = [
    ['', 'character', 'Ann Lee|Bob'],
    ['le', 'character', 'Ann Lee'],
    ['LE', 'character', 'Ann Lee'],
    ['Nested', 'character', ''],
    ['', 'location', 'Harbour'],
    ['sig', 'macro', 'sig|sign'],
    ['Sig', 'macro', ''],
    ['', 'macro', 'sig|sign|addr'],
  ];
  for (const [query, type, expected] of cases) assert.equal(titles(query, type), expected, `${type} ${query}`);
  assert.equal(page.run(`getCharacterMentionCandidates('sign', 'macro')[0].macroText`), '<b>x</b>');
});

test('the suggestion list: drawing, keys and insertion into a text field', async () => {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'T', items: [
    { id: 'rc', type: 'folder', rootSection: 'character', title: 'Character', children: [
      { id: 'c1', type: 'reference', referenceType: 'character', title: 'Bob', content: '' },
      { id: 'c2', type: 'reference', referenceType: 'character', title: '<img src=x onerror="window.__ran=1">', content: '' },
    ] },
  ] });
  const field = page.document.createElement('textarea');
  field.setAttribute('data-test-field', '');
  page.document.body.appendChild(field);
  field.value = 'Hi @';
  field.setSelectionRange(4, 4);
  page.window.__field = field;
  page.run('updateCharacterMention(window.__field)');
  const overlay = page.document.getElementById('character-mention-overlay');
  assert.equal(overlay.classList.contains('is-open'), true);
  assert.equal(overlay.getAttribute('aria-label'), 'Character suggestions');
  const options = [...overlay.querySelectorAll('.character-mention-option')];
  assert.deepEqual(options.map((o) => o.textContent), ['<img src=x onerror="window.__ran=1">', 'Bob']);
  assert.deepEqual(options.map((o) => [o.id, o.getAttribute('role'), o.getAttribute('aria-selected'), o.tabIndex, o.type]),
    [['character-mention-option-0', 'option', 'true', -1, 'button'], ['character-mention-option-1', 'option', 'false', -1, 'button']]);
  assert.equal(field.getAttribute('aria-activedescendant'), 'character-mention-option-0');

  const key = (name, target = field) => {
    page.window.__event = new page.window.KeyboardEvent('keydown', { key: name, cancelable: true });
    page.window.__target = target;
    return page.run('handleCharacterMentionKeydown(window.__event, window.__target)');
  };
  assert.equal(key('ArrowUp'), true, 'ArrowUp on the first wraps to the last');
  assert.equal(field.getAttribute('aria-activedescendant'), 'character-mention-option-1');
  assert.equal(key('ArrowDown'), true);
  assert.equal(field.getAttribute('aria-activedescendant'), 'character-mention-option-0');
  assert.equal(key('a'), false);
  const other = page.document.createElement('input');
  assert.equal(key('Enter', other), false, 'another surface does not drive the list');
  assert.equal(key('ArrowDown'), true);
  assert.equal(key('Tab'), true);
  assert.equal(field.value, 'Hi Bob ');
  assert.equal(field.selectionStart, 7);
  assert.equal(overlay.classList.contains('is-open'), false);
  assert.equal(overlay.childElementCount, 0);
  assert.equal(field.hasAttribute('aria-activedescendant'), false);
  assert.equal(page.window.__ran, undefined);

  // Escape closes; so does a press outside the list.
  page.run('updateCharacterMention(window.__field)');
  assert.equal(overlay.classList.contains('is-open'), false, 'after "Bob " no list');
  field.value = '@';
  field.setSelectionRange(1, 1);
  page.run('updateCharacterMention(window.__field)');
  assert.equal(key('Escape'), true);
  assert.equal(page.run('characterMentionState'), null);
  page.run('updateCharacterMention(window.__field)');
  page.document.body.dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true }));
  assert.equal(page.run('characterMentionState'), null);
  assert.deepEqual(page.errors, []);
});
