// The corkboard through the real program: cards of a folder, editing on a
// card, the delete dot, and reordering by dragging a card's top row with the
// pointer (thresholds, the resting slot, the middle third, release).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import {
  binderRow, buildFolder, closeApp, createBook, evaluate, openPanes, resize, restart, sceneId, setDark, showCorkboard, sleep, snapshot, storedItem,
} from './helpers.mjs';

const cardOrder = (driver) => evaluate(driver,
  `[...document.querySelectorAll('#corkboard-grid > .cork-card')].map((card) => card.dataset.sceneId)`);
// Read as text: WebDriver gives no text for the truncated labels.
const heading = (driver) => evaluate(driver, `['corkboard-folder-name', 'corkboard-card-count'].map((id) => document.getElementById(id).textContent)`);
const folderOrder = (driver) => evaluate(driver, `findItemById('f-e2e').children.map((child) => child.id)`);

// A point on a card: fx, fy are fractions of its width and height.
async function pointOnCard(driver, id, fx, fy = 0.5) {
  const r = await evaluate(driver, `document.querySelector('.cork-card[data-scene-id=${JSON.stringify(id)}]').getBoundingClientRect().toJSON()`);
  return { x: Math.round(r.left + r.width * fx), y: Math.round(r.top + r.height * fy) };
}

async function handlePoint(driver, id) {
  const r = await evaluate(driver, `document.querySelector('.cork-card[data-scene-id=${JSON.stringify(id)}] [data-corkboard-drag-handle] span').getBoundingClientRect().toJSON()`);
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
}

// Presses on a card's top row and moves 10 px sideways, which begins the
// drag on the horizontal axis; the button stays down.
async function pressAndBegin(driver, id) {
  const start = await handlePoint(driver, id);
  await driver.actions({ async: true }).move(start).press().move({ x: start.x + 10, y: start.y, duration: 50 }).perform();
}

const moveTo = (driver, point, duration = 100) => driver.actions({ async: true }).move({ ...point, duration }).perform();
const release = (driver) => driver.actions({ async: true }).release().perform();

test('the corkboard of a folder', async (t) => {
  const app = await launchApp({ width: 1280, height: 860 });
  let current = app;
  t.after(() => closeApp(current, removeDirs));
  let { driver } = app;
  await createBook(driver, 'Corkboard Book');
  await buildFolder(driver, 'Board', [
    { title: 'A', content: '<p>one two three</p>' },
    { title: 'B', status: undefined },
    { title: 'C' },
  ]);
  await showCorkboard(driver);
  const [a, b, c] = ['A', 'B', 'C'].map(sceneId);

  await t.test('one card per document with its texts', async () => {
    assert.deepEqual(await heading(driver), ['Board', '(3 documents)']);
    assert.deepEqual(await cardOrder(driver), [a, b, c]);
    const first = await evaluate(driver, `(() => { const card = document.querySelector('.cork-card');
      return [card.querySelector('[data-corkboard-drag-handle]').textContent, card.lastElementChild.textContent]; })()`);
    assert.deepEqual(first, ['Document 1', 'To Do3 words']);
    await driver.executeScript(`const item = findItemById(${JSON.stringify(b)}); delete item.status;
      item.title = 'Say "hi"'; item.synopsis = 'ends </textarea><b>bold</b>'; renderCorkboard();`);
    const shown = await evaluate(driver, `(() => { const card = document.querySelectorAll('.cork-card')[1];
      return [card.querySelector('input').value, card.querySelector('textarea').value, card.querySelectorAll('b').length,
        card.lastElementChild.firstElementChild.textContent, card.querySelector('[data-action="delete-scene"]').getAttribute('aria-label')]; })()`);
    assert.deepEqual(shown, ['Say "hi"', 'ends </textarea><b>bold</b>', 0, 'To Do', 'Delete Say "hi"']);
  });

  await t.test('releases over the right third, the left third and outside the grid', async () => {
    await pressAndBegin(driver, a);
    await moveTo(driver, await pointOnCard(driver, c, 0.85));
    await release(driver);
    assert.deepEqual(await folderOrder(driver), [b, c, a]);
    assert.deepEqual(await cardOrder(driver), [b, c, a]);

    await pressAndBegin(driver, a);
    await moveTo(driver, await pointOnCard(driver, c, 0.15));
    await release(driver);
    assert.deepEqual(await folderOrder(driver), [b, a, c]);

    await pressAndBegin(driver, b);
    const bar = await evaluate(driver, `document.getElementById('corkboard-folder-name').getBoundingClientRect().toJSON()`);
    await moveTo(driver, { x: Math.round(bar.left + 5), y: Math.round(bar.top + 5) });
    await sleep(600);
    await release(driver);
    assert.deepEqual(await folderOrder(driver), [b, a, c]);
    assert.deepEqual(await cardOrder(driver), [b, a, c]);
    assert.equal(await evaluate(driver, `document.querySelectorAll('.corkboard-drag-ghost, .cork-card.is-dragging').length`), 0);
  });

  await t.test('short presses: 4 px selects nothing, 2 px selects', async () => {
    await driver.executeScript(`selectItem('f-e2e')`);
    for (const [distance, selected] of [[4, 'f-e2e'], [2, c]]) {
      const start = await handlePoint(driver, c);
      await driver.actions({ async: true }).move(start).press()
        .move({ x: start.x + distance, y: start.y, duration: 50 }).release().perform();
      await sleep(200);
      assert.equal(await evaluate(driver, 'activeItemId'), selected, `${distance} px`);
      assert.deepEqual(await folderOrder(driver), [b, a, c]);
    }
  });

  await t.test('cards make room only after the pointer rests; the middle third keeps its side', async () => {
    const saves = await evaluate(driver, 'latestSaveRequest');
    await pressAndBegin(driver, b);
    // Moving between the other two cards in one gesture, 120 ms on each
    // slot; it ends before A, where B already stands, so a late look at the
    // grid sees no move either.
    const points = [];
    for (const [id, fx] of [[a, 0.8], [c, 0.8], [c, 0.2], [a, 0.8], [a, 0.2]]) points.push(await pointOnCard(driver, id, fx));
    const gesture = driver.actions({ async: true });
    for (const point of points) gesture.move({ ...point, duration: 120 });
    await gesture.perform();
    assert.deepEqual(await cardOrder(driver), [b, a, c]);
    await moveTo(driver, await pointOnCard(driver, c, 0.8), 100);
    // Resting after C: the dragged card moves there and the others glide.
    await sleep(600);
    assert.deepEqual(await cardOrder(driver), [a, c, b]);
    // Back to the middle of C: still after it.
    await moveTo(driver, await pointOnCard(driver, c, 0.5), 100);
    await sleep(600);
    assert.deepEqual(await cardOrder(driver), [a, c, b]);
    assert.equal(await evaluate(driver, `document.querySelectorAll('.corkboard-drag-ghost').length`), 1);
    await snapshot(current, 'corkboard-1280-light.png');
    await setDark(driver, true);
    await snapshot(current, 'corkboard-1280-dark.png');
    await setDark(driver, false);
    // Entering A at its middle: before it.
    await moveTo(driver, await pointOnCard(driver, a, 0.5), 100);
    await sleep(600);
    assert.deepEqual(await cardOrder(driver), [b, a, c]);
    // Released outside the grid: nothing changes and nothing is saved.
    const below = await evaluate(driver, `document.getElementById('corkboard-card-count').getBoundingClientRect().toJSON()`);
    await moveTo(driver, { x: Math.round(below.left + 2), y: Math.round(below.top + 2) });
    await release(driver);
    assert.deepEqual(await folderOrder(driver), [b, a, c]);
    assert.equal(await evaluate(driver, 'latestSaveRequest'), saves);
  });

  await t.test('a subfolder between two documents keeps its place when they swap', async () => {
    await driver.executeScript(`const folder = findItemById('f-e2e');
      folder.children.splice(1, 0, { id: 'f-inner', type: 'folder', title: 'Inner', expanded: true, content: '', children: [] });
      renderCorkboard(); renderBinderTree();`);
    assert.deepEqual(await folderOrder(driver), [b, 'f-inner', a, c]);
    await pressAndBegin(driver, b);
    await moveTo(driver, await pointOnCard(driver, a, 0.85));
    await release(driver);
    assert.deepEqual(await folderOrder(driver), [a, 'f-inner', b, c]);
  });

  await t.test('the order is kept after a restart', async () => {
    current = await restart(app);
    driver = current.driver;
    await (await binderRow(driver, 'f-e2e')).click();
    await showCorkboard(driver);
    assert.deepEqual(await cardOrder(driver), [a, b, c]);
    assert.deepEqual(await folderOrder(driver), [a, 'f-inner', b, c]);
  });

  await t.test('a title typed on a card is saved at once and reaches the binder and the editor', async () => {
    const field = await driver.findElement(By.css(`[data-scene-title="${a}"]`));
    await field.click();
    assert.equal(await evaluate(driver, 'activeItemId'), a);
    const saves = await evaluate(driver, 'latestSaveRequest');
    await field.sendKeys('lpha');
    assert.equal(await evaluate(driver, 'latestSaveRequest'), saves + 4);
    assert.equal(await evaluate(driver, 'autosaveTimer'), null);
    await driver.wait(async () => (await storedItem(current, a))?.title === 'Alpha', 5000, 'the title was not stored');
    assert.match(await evaluate(driver, `document.querySelector('[data-binder-item-id="${a}"]').textContent`), /Alpha/);
    await driver.findElement(By.id('btn-view-editor')).click();
    assert.equal(await driver.findElement(By.id('primary-title-input')).getAttribute('value'), 'Alpha');
    await showCorkboard(driver);
  });

  await t.test('a synopsis typed on a card appears in the inspector', async () => {
    const field = await driver.findElement(By.css(`[data-scene-synopsis="${a}"]`));
    await field.click();
    await field.sendKeys('The storm');
    assert.equal(await driver.findElement(By.id('inspector-synopsis')).getAttribute('value'), 'The storm');
    assert.equal(await evaluate(driver, 'autosaveTimer !== null'), true);
  });

  await t.test('the red dot asks to delete the document', async () => {
    await driver.findElement(By.css(`.cork-card[data-scene-id="${c}"] [data-action="delete-scene"]`)).click();
    assert.equal(await driver.findElement(By.id('delete-modal-title')).getText(), 'Delete item?');
    assert.equal(await driver.findElement(By.id('delete-item-name')).getText(), '\u201cC\u201d');
    await driver.findElement(By.xpath('//div[@id="delete-modal"]//button[normalize-space(.)="Cancel"]')).click();
    assert.deepEqual(await cardOrder(driver), [a, b, c]);
  });

  await t.test('a narrow window shows one column; a drag there has its ghost', async () => {
    await resize(driver, 700);
    const columns = await evaluate(driver, `getComputedStyle(document.getElementById('corkboard-grid')).gridTemplateColumns.split(' ').length`);
    assert.equal(columns, 1);
    const start = await handlePoint(driver, a);
    await driver.actions({ async: true }).move(start).press().move({ x: start.x, y: start.y + 10, duration: 50 }).perform();
    await moveTo(driver, await pointOnCard(driver, b, 0.5, 0.8));
    await sleep(600);
    for (const dark of [false, true]) {
      await setDark(driver, dark);
      await snapshot(current, `corkboard-700-${dark ? 'dark' : 'light'}.png`);
    }
    await setDark(driver, false);
    await driver.actions({ async: true }).move({ x: 5, y: 5, duration: 50 }).perform();
    await release(driver);
    assert.deepEqual(await cardOrder(driver), [a, b, c]);
    await resize(driver, 1280);
    await openPanes(driver);
  });

  await t.test('without any folder: "No folder selected"', async () => {
    await driver.executeScript(`manuscriptData.items = []; activeItemId = null; renderCorkboard();`);
    assert.deepEqual(await heading(driver), ['No folder selected', '(0 documents)']);
    assert.equal(await evaluate(driver, `document.getElementById('corkboard-grid').children.length`), 0);
  });
});
