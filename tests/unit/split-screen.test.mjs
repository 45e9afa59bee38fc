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

test('check marks of the body never reach the pane', async () => {
  const page = await sameDocumentInBoth();
  const body = page.document.getElementById('primary-editor');
  const text = body.children[0].firstChild;
  const word = text.splitText(4);
  word.splitText(9);
  const mark = page.document.createElement('span');
  mark.setAttribute('data-writing-check', 'spelling');
  mark.className = 'writing-issue-spelling';
  word.replaceWith(mark);
  mark.append(word);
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
