import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

async function openPage() {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  const field = (id) => page.document.getElementById(id);
  const type = (id, value) => {
    field(id).value = value;
    field(id).dispatchEvent(new page.window.Event('input', { bubbles: true }));
  };
  return { page, manuscript, field, type };
}

test('the panel is filled from the selected item', async () => {
  const { page, manuscript, field } = await openPage();
  const act = manuscript.items[0];
  Object.assign(act.children[0], { status: 'Revised', targetWords: 1500, synopsis: 'He <b>arrives</b>', notes: 'rain' });
  Object.assign(act.children[1], { status: 'Someday' });
  const cases = [
    ['s-1', ['Document', 'Revised', '1500', 'He <b>arrives</b>', 'rain']],
    ['s-2', ['Document', 'To Do', '', '', '']],
    ['s-3', ['Document', 'To Do', '', '', '']],
    ['f-act1', ['folder', 'To Do', '', '', '']],
    ['r-character-1', ['reference', 'To Do', '', '', '']],
  ];
  for (const [id, expected] of cases) {
    page.run(`selectItem(${JSON.stringify(id)})`);
    const shown = [field('inspector-type').textContent, field('inspector-status').value,
      field('inspector-target-words').value, field('inspector-synopsis').value, field('inspector-notes').value];
    assert.deepEqual(shown, expected, id);
  }
});

test('target: leading digits with a sign, saved at once, badges from the body', async () => {
  const { page, manuscript, field, type } = await openPage();
  const scene = manuscript.items[0].children[0];
  page.run('selectItem("s-1")');
  // A number field drops what is not a number ("abc"), so the field gives "".
  const cases = [['1500', 1500], ['12.7', 12], ['', 0], ['-3', -3], ['abc', 0], ['0', 0]];
  for (const [value, stored] of cases) {
    page.clearSaveLog();
    type('inspector-target-words', value);
    assert.equal(scene.targetWords, stored, JSON.stringify(value));
    assert.deepEqual(page.saveLog, ['now'], JSON.stringify(value));
  }
  for (const [value, parsed] of [['+8', 8], ['12abc', 12], [' 7', 7], ['-', 0], ['1e3', 1]]) {
    assert.equal(page.run(`parseTargetWords(${JSON.stringify(value)})`), parsed, value);
  }
  // jsdom neither renders nor has innerText: the body's text stands in ("one two").
  Object.defineProperty(field('primary-editor'), 'innerText', { get() { return this.textContent; } });
  const shownBadges = () => ['target-word-count-reached', 'target-word-count-not-reached']
    .map((id) => !field(id).classList.contains('hidden'));
  type('inspector-target-words', '3');
  assert.deepEqual(shownBadges(), [false, true]);
  type('inspector-target-words', '2');
  assert.deepEqual(shownBadges(), [true, false]);
  type('inspector-target-words', '');
  assert.deepEqual(shownBadges(), [false, false]);
});

test('status saves at once and keeps the binder filter; notes save on every input', async () => {
  const { page, manuscript, field, type } = await openPage();
  page.run('selectItem("s-2")');
  field('binder-search').value = 'action';
  page.clearSaveLog();
  field('inspector-status').value = 'First Draft';
  field('inspector-status').dispatchEvent(new page.window.Event('change', { bubbles: true }));
  assert.equal(manuscript.items[0].children[1].status, 'First Draft');
  assert.deepEqual(page.saveLog, ['now']);
  assert.equal(page.document.querySelector('[data-binder-item-id="s-1"]'), null, 'the filter still hides other rows');
  page.clearSaveLog();
  for (const text of ['a', 'ab', 'abc']) type('inspector-notes', text);
  assert.equal(manuscript.items[0].children[1].notes, 'abc');
  assert.deepEqual(page.saveLog, ['now', 'now', 'now']);
});

test('synopsis autosaves and mirrors into the card on the corkboard', async () => {
  const { page, manuscript, type } = await openPage();
  page.run('selectItem("s-1"); switchMainView("corkboard")');
  page.clearSaveLog();
  type('inspector-synopsis', 'A storm');
  assert.equal(manuscript.items[0].children[0].synopsis, 'A storm');
  assert.deepEqual(page.saveLog, ['autosave']);
  assert.equal(page.document.querySelector('[data-scene-synopsis="s-1"]').value, 'A storm');
  assert.equal(page.document.querySelector('[data-scene-synopsis="s-2"]').value, '');
});

test('without an active item the fields take no typing and say why; an item opens them again', async () => {
  const { page, field, type } = await openPage();
  page.run('enhanceSelect(document.getElementById("inspector-status"))');
  const texts = ['inspector-target-words', 'inspector-synopsis', 'inspector-notes'];
  const placeholders = ['e.g. 1500', 'Brief synopsis of this document...', 'Character motivations, setting details, background research...'];
  const trigger = page.document.querySelector('#inspector-status + .custom-select-trigger');
  page.run('selectItem("s-1"); clearEmptyBookWorkspace()');
  assert.equal(field('inspector-type').textContent, 'Book');
  for (const id of texts) {
    assert.equal(field(id).disabled, true, id);
    assert.equal(field(id).placeholder, 'Select a document', id);
  }
  assert.deepEqual([field('inspector-status').disabled, trigger.disabled], [true, true]);
  for (const id of texts) type(id, '5');
  assert.deepEqual(page.saveLog, []);

  page.run('selectItem("f-act1")');
  assert.deepEqual(texts.map((id) => field(id).placeholder), placeholders);
  assert.deepEqual([...texts, 'inspector-status'].map((id) => field(id).disabled), [false, false, false, false]);
  assert.equal(trigger.disabled, false);
});
