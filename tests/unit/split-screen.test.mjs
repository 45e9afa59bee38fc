import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace } from './load-page.mjs';

const PARAGRAPHS = ['One', 'Two', 'Three', 'Four', 'Five'].map((word) => `<p>${word} paragraph.</p>`).join('');

// Edits made in the typed surface, and which of its five top-level nodes the
// other surface keeps as they were (by index before the edit).
const EDITS = [
  { name: 'text typed into the third paragraph', kept: [0, 1, 3, 4],
    edit: (surface) => surface.children[2].firstChild.appendData(' More') },
  { name: 'a new paragraph after the second', kept: [0, 1, 2, 3, 4],
    edit: (surface, doc) => { const p = doc.createElement('p'); p.textContent = 'New'; surface.children[1].after(p); } },
  { name: 'the fourth paragraph removed', kept: [0, 1, 4],
    edit: (surface) => surface.children[3].remove() },
  { name: 'two paragraphs joined', kept: [0, 3, 4],
    edit: (surface) => { surface.children[1].append(...surface.children[2].childNodes); surface.children[2].remove(); } },
  { name: 'the first paragraph removed', kept: [2, 3, 4],
    edit: (surface) => surface.children[0].remove() },
  { name: 'a bold run in the last paragraph', kept: [0, 1, 2, 3],
    edit: (surface, doc) => { const bold = doc.createElement('b'); bold.textContent = 'Bold'; surface.children[4].append(bold); } },
  { name: 'bare text at the end', kept: [0, 1, 2, 3, 4],
    edit: (surface, doc) => surface.append(doc.createTextNode('tail')) },
  { name: 'the whole body replaced', kept: [],
    edit: (surface) => { surface.innerHTML = '<p>Only this</p>'; } },
];

const SURFACES = [
  { from: 'primary-editor', to: 'secondary-editor', handler: 'onEditorContentChange()' },
  { from: 'secondary-editor', to: 'primary-editor', handler: 'onSecondaryContentChange()' },
];

async function sameDocumentInBoth() {
  const page = await loadWorkspace();
  page.setManuscript({ title: 'T', items: [
    { id: 'f', type: 'folder', title: 'F', expanded: true, children: [
      { id: 's', type: 'scene', title: 'S', status: 'To Do', content: PARAGRAPHS },
      { id: 't', type: 'scene', title: 'T', status: 'To Do', content: '<p>Other</p>' },
    ] },
  ] });
  page.run(`selectItem('s'); toggleSplitScreen(); loadSecondaryScene('s');`);
  return page;
}

test('the other surface takes only the changed blocks of the typed one', async () => {
  const page = await sameDocumentInBoth();
  for (const { from, to, handler } of SURFACES) {
    for (const { name, kept, edit } of EDITS) {
      page.run(`findItemById('s').content = ${JSON.stringify(PARAGRAPHS)}; selectItem('s'); loadSecondaryScene('s');`);
      const typed = page.document.getElementById(from);
      const other = page.document.getElementById(to);
      // A first keystroke puts the two in step.
      typed.children[4].firstChild.appendData('!');
      page.run(handler);
      const before = [...other.childNodes];
      edit(typed, page.document);
      page.run(handler);
      const label = `${name}, typed in ${from}`;
      assert.equal(other.innerHTML, page.run(`sanitizeEditorHtml(findItemById('s').content)`), label);
      page.window.__typed = typed;
      assert.equal(other.innerHTML, page.run(`sanitizeEditorHtml(getCleanEditorHtml(window.__typed))`), label);
      for (const index of kept) assert.ok(other.contains(before[index]), `${label}: node ${index} kept`);
      assert.deepEqual(page.errors, []);
    }
  }
});

// Marks characters 4 to 13 of a text node as a misspelling, as the writing
// check does.
function markSpelling(page, text) {
  const word = text.splitText(4);
  word.splitText(9);
  const mark = page.document.createElement('span');
  mark.setAttribute('data-writing-check', 'spelling');
  mark.className = 'writing-issue-spelling';
  word.replaceWith(mark);
  mark.append(word);
  return mark;
}

test('check marks of the body never reach the pane', async () => {
  const page = await sameDocumentInBoth();
  const body = page.document.getElementById('primary-editor');
  markSpelling(page, body.children[0].firstChild);
  body.children[2].firstChild.appendData(' typed');
  page.run('onEditorContentChange()');
  assert.equal(page.document.getElementById('secondary-editor').querySelector('[data-writing-check]'), null);
  assert.equal(page.document.getElementById('secondary-editor').textContent, 'One paragraph.Two paragraph.Three paragraph. typedFour paragraph.Five paragraph.');
});

test('a closed pane on the typed document is left alone and catches up when it opens', async () => {
  for (const bodyAtOpening of ['s', 't']) {
    const page = await sameDocumentInBoth();
    const body = page.document.getElementById('primary-editor');
    const pane = page.document.getElementById('secondary-editor');
    page.run('toggleSplitScreen()');
    const shown = pane.innerHTML;
    let writes = 0;
    const watch = new page.window.MutationObserver((records) => { writes += records.length; });
    watch.observe(pane, { childList: true, subtree: true, characterData: true });
    for (const word of [' a', ' b', ' c']) {
      body.children[1].firstChild.appendData(word);
      page.run('onEditorContentChange()');
    }
    await Promise.resolve();
    watch.disconnect();
    assert.equal(writes, 0, 'the closed pane was written');
    assert.equal(pane.innerHTML, shown);
    page.run(`selectItem('${bodyAtOpening}'); toggleSplitScreen();`);
    assert.equal(pane.innerHTML, page.run(`sanitizeEditorHtml(findItemById('s').content)`), `body on ${bodyAtOpening}`);
    assert.match(pane.textContent, /Two paragraph\. a b c/);
  }
});

// A book of two documents, open as book b1, with nothing in the pane yet.
async function bookOfTwo() {
  const page = await loadWorkspace();
  const manuscript = { title: 'T', items: [
    { id: 'f', type: 'folder', title: 'F', expanded: true, children: [
      { id: 's', type: 'scene', title: 'S', status: 'To Do', content: PARAGRAPHS },
      { id: 't', type: 'scene', title: 'T', status: 'To Do', content: '<p>Other</p>' },
    ] },
  ] };
  page.setManuscript(manuscript);
  page.window.__book = { id: 'b1', title: 'T', manuscript };
  page.run(`books = [window.__book]; activeBookId = 'b1';`);
  return page;
}

// Ways of coming to show document s in both surfaces; none of them types.
const SHOWINGS = [
  { name: 'the pane opened and set to the body\'s document',
    show: `selectItem('s'); toggleSplitScreen(); loadSecondaryScene('s');` },
  { name: 'the pane reopened on the document the body came to while it was closed',
    show: `selectItem('t'); toggleSplitScreen(); loadSecondaryScene('s'); toggleSplitScreen(); selectItem('s'); toggleSplitScreen();` },
  { name: 'the pane switched to the body\'s document',
    show: `selectItem('s'); toggleSplitScreen(); loadSecondaryScene('t'); loadSecondaryScene('s');` },
  { name: 'the body switched to the pane\'s document',
    show: `selectItem('t'); toggleSplitScreen(); loadSecondaryScene('s'); selectItem('s');` },
  { name: 'the library read again with both on the document',
    show: `selectItem('s'); toggleSplitScreen(); loadSecondaryScene('s');
      const record = JSON.parse(JSON.stringify(books[0]));
      books = [record]; manuscriptData = record.manuscript;
      selectItem('s'); reloadSecondaryFromLibrary();` },
];

test('the first keystroke after both surfaces come to show one document copies only the changed block', async () => {
  for (const { name, show } of SHOWINGS) {
    for (const { from, to, handler } of SURFACES) {
      const page = await bookOfTwo();
      page.run(show);
      const label = `${name}, typed in ${from}`;
      const typed = page.document.getElementById(from);
      const other = page.document.getElementById(to);
      assert.equal(page.run('isSplitScreen'), true, label);
      assert.equal(other.innerHTML, typed.innerHTML, label);
      const before = [...other.childNodes];
      typed.children[2].firstChild.appendData(' More');
      page.run(handler);
      const fresh = page.run(`sanitizeEditorHtml(findItemById('s').content)`);
      assert.match(fresh, /Three paragraph\. More/, label);
      assert.equal(other.innerHTML, fresh, label);
      for (const index of [0, 1, 3, 4]) assert.ok(other.childNodes[index] === before[index], `${label}: node ${index} kept`);
      assert.deepEqual(page.errors, []);
    }
  }
});

test('a pane that does not show the stored text stays out of step, and never stores old text', async () => {
  // Edits typed into the pane while another book was open were never stored.
  const unstored = await bookOfTwo();
  unstored.run(`selectItem('t'); toggleSplitScreen(); loadSecondaryScene('s'); activeBookId = 'b2';`);
  const pane = unstored.document.getElementById('secondary-editor');
  pane.children[1].firstChild.appendData(' unstored');
  unstored.run(`onSecondaryContentChange(); activeBookId = 'b1'; selectItem('s');`);
  unstored.document.getElementById('primary-editor').children[3].firstChild.appendData(' typed');
  unstored.run('onEditorContentChange()');
  assert.equal(pane.innerHTML, unstored.run(`sanitizeEditorHtml(findItemById('s').content)`));
  assert.doesNotMatch(pane.textContent, /unstored/);

  // A closed pane missed the body's edits; the body left the document and came back.
  const behind = await bookOfTwo();
  behind.run(`selectItem('s'); toggleSplitScreen(); loadSecondaryScene('s'); toggleSplitScreen();`);
  behind.document.getElementById('primary-editor').children[0].firstChild.appendData(' newer');
  behind.run(`onEditorContentChange(); selectItem('t'); selectItem('s'); toggleSplitScreen();`);
  const shownPane = behind.document.getElementById('secondary-editor');
  assert.equal(shownPane.innerHTML, behind.run(`sanitizeEditorHtml(findItemById('s').content)`));
  shownPane.children[4].firstChild.appendData(' pane');
  behind.run('onSecondaryContentChange()');
  assert.match(behind.run(`findItemById('s').content`), /One paragraph\. newer.*Five paragraph\. pane/);
  assert.deepEqual([...unstored.errors, ...behind.errors], []);
});

test('check marks in the body do not keep the pane out of step', async () => {
  const page = await bookOfTwo();
  page.run(`selectItem('s'); toggleSplitScreen();`);
  const body = page.document.getElementById('primary-editor');
  const mark = markSpelling(page, body.children[0].firstChild);
  page.run(`loadSecondaryScene('s');`);
  const before = [...body.childNodes];
  page.document.getElementById('secondary-editor').children[2].firstChild.appendData(' More');
  page.run('onSecondaryContentChange()');
  for (const index of [0, 1, 3, 4]) assert.ok(body.childNodes[index] === before[index], `node ${index} kept`);
  assert.equal(body.querySelector('[data-writing-check]'), mark);
  assert.equal(page.run('getCleanEditorHtml(document.getElementById("primary-editor"))'), page.run(`findItemById('s').content`));
  assert.deepEqual(page.errors, []);
});
