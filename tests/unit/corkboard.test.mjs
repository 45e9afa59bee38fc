import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadWorkspace, sampleManuscript } from './load-page.mjs';

async function openCorkboard(activeId = 's-1') {
  const page = await loadWorkspace();
  const manuscript = page.setManuscript(sampleManuscript());
  if (activeId) page.run(`selectItem(${JSON.stringify(activeId)})`);
  page.run('switchMainView("corkboard")');
  page.clearSaveLog();
  const $ = (selector) => page.document.querySelector(selector);
  const cards = () => Array.from(page.document.querySelectorAll('#corkboard-grid > .cork-card'));
  return { page, manuscript, $, cards };
}

test('the folder of the selection, one card per direct document', async () => {
  const cases = [
    ['s-1', 'Act I', '(2 documents)', ['s-1', 's-2']],
    ['f-act1', 'Act I', '(2 documents)', ['s-1', 's-2']],
    ['f-sub', 'Flashbacks', '(1 documents)', ['s-3']],
    ['s-5', 'Part 2', '(2 documents)', ['s-4', 's-5']],
    [null, 'Act I', '(2 documents)', ['s-1', 's-2']],
  ];
  for (const [active, name, count, ids] of cases) {
    const { $, cards } = await openCorkboard(active);
    assert.equal($('#corkboard-folder-name').textContent, name, String(active));
    assert.equal($('#corkboard-card-count').textContent, count, String(active));
    assert.deepEqual(cards().map((card) => card.dataset.sceneId), ids, String(active));
  }
  const { page, $, cards } = await openCorkboard(null);
  page.run('manuscriptData.items = []; renderCorkboard()');
  assert.equal($('#corkboard-folder-name').textContent, 'No folder selected');
  assert.equal($('#corkboard-card-count').textContent, '(0 documents)');
  assert.equal(cards().length, 0);
});

test('a card shows its texts literally', async () => {
  const { page, manuscript, $, cards } = await openCorkboard();
  Object.assign(manuscript.items[0].children[1], {
    title: 'Say "hi" <img src=x onerror=alert(1)>',
    synopsis: 'ends </textarea><b>bold</b>',
    status: undefined,
    content: '<p>one <b>two</b></p><p>three\u00a0four</p>',
  });
  page.run('renderCorkboard()');
  const card = cards()[1];
  assert.equal(card.querySelector('[data-corkboard-drag-handle] span').textContent, 'Document 2');
  assert.equal(card.querySelector('[data-scene-title="s-2"]').value, 'Say "hi" <img src=x onerror=alert(1)>');
  assert.equal(card.querySelector('[data-scene-synopsis="s-2"]').value, 'ends </textarea><b>bold</b>');
  assert.equal(card.querySelector('[data-action="delete-scene"]').getAttribute('aria-label'), 'Delete Say "hi" <img src=x onerror=alert(1)>');
  assert.equal(card.querySelectorAll('img, b').length, 0);
  const footer = card.lastElementChild.children;
  assert.deepEqual([footer[0].textContent, footer[1].textContent], ['To Do', '3 words']);
  assert.equal($('[data-scene-synopsis="s-1"]').getAttribute('placeholder'), 'Write document synopsis...');
});

test('card clicks select without a rebuild; the red dot asks through the delete dialog', async () => {
  const { page, $, cards } = await openCorkboard('f-act1');
  const second = cards()[1];
  second.querySelector('[data-corkboard-drag-handle] span').click();
  assert.equal(page.run('activeItemId'), 's-2');
  assert.equal(cards()[1], second, 'the card was not rebuilt');
  $('[data-scene-title="s-1"]').focus();
  assert.equal(page.run('activeItemId'), 's-1');
  assert.equal(page.document.activeElement, $('[data-scene-title="s-1"]'));
  second.querySelector('[data-action="delete-scene"]').click();
  assert.equal(page.run('activeItemId'), 's-1', 'the dot does not select');
  assert.ok(!$('#delete-modal').classList.contains('hidden'));
  assert.equal($('#delete-item-name').textContent, '\u201cAction scene\u201d');
});

test('card title saves at once and reaches binder and title field; synopsis autosaves', async () => {
  const { page, manuscript, $ } = await openCorkboard('s-1');
  const title = $('[data-scene-title="s-1"]');
  title.value = 'Dawn';
  title.dispatchEvent(new page.window.Event('input', { bubbles: true }));
  assert.equal(manuscript.items[0].children[0].title, 'Dawn');
  assert.deepEqual(page.saveLog, ['now']);
  assert.match($('[data-binder-item-id="s-1"]').textContent, /Dawn/);
  assert.equal($('#primary-title-input').value, 'Dawn');
  page.clearSaveLog();
  const synopsis = $('[data-scene-synopsis="s-1"]');
  synopsis.value = 'Storm';
  synopsis.dispatchEvent(new page.window.Event('input', { bubbles: true }));
  assert.equal(manuscript.items[0].children[0].synopsis, 'Storm');
  assert.deepEqual(page.saveLog, ['autosave']);
  assert.equal($('#inspector-synopsis').value, 'Storm');
  // Another card's synopsis is not the inspector's.
  page.run('updateSceneSynopsisFromCard("s-2", "Elsewhere")');
  assert.equal($('#inspector-synopsis').value, 'Storm');
  page.clearSaveLog();
  page.run('updateSceneTitleFromCard("s-gone", "x"); updateSceneSynopsisFromCard("s-gone", "x")');
  assert.deepEqual(page.saveLog, []);
});

test('reorder saves at once and rebuilds; a no-op reorder saves nothing', async () => {
  const { page, manuscript, cards } = await openCorkboard('s-1');
  const folder = manuscript.items[0];
  assert.equal(page.run('reorderScenes(findItemById("f-act1"), "s-1", "s-2", true)'), true);
  assert.deepEqual(folder.children.map((child) => child.id), ['s-2', 's-1', 'f-sub']);
  assert.deepEqual(cards().map((card) => card.dataset.sceneId), ['s-2', 's-1']);
  assert.deepEqual(page.saveLog, ['now']);
  page.clearSaveLog();
  assert.equal(page.run('reorderScenes(findItemById("f-act1"), "s-1", null)'), false);
  assert.deepEqual(page.saveLog, []);
});
