// The inspector through the real program: an empty book that takes no
// typing, a folder's fields, the target badges against the body's words, the
// synopsis kept in step with its card, and one save per Scratchpad keystroke.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import {
  binderRow, buildFolder, closeApp, createBook, evaluate, openPanes, resize, sceneId, setDark, showCorkboard, sleep, snapshot, storedItem, waitForSaved,
} from './helpers.mjs';

const fields = (driver) => evaluate(driver, `[document.getElementById('inspector-type').textContent,
  ...['inspector-status', 'inspector-target-words', 'inspector-synopsis', 'inspector-notes'].map((id) => document.getElementById(id).value)]`);
const badges = (driver) => evaluate(driver, `['target-word-count-reached', 'target-word-count-not-reached']
  .filter((id) => !document.getElementById(id).classList.contains('hidden'))`);

async function typeInto(driver, id, text) {
  const field = await driver.findElement(By.id(id));
  await field.click();
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text) await field.sendKeys(text);
}

test('the inspector of the selected item', async (t) => {
  const app = await launchApp({ width: 1280, height: 860 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Inspector Book');

  await t.test('an empty book shows "Book", "To Do" and empty fields', async () => {
    assert.deepEqual(await fields(driver), ['Book', 'To Do', '', '', '']);
    assert.equal(await evaluate(driver, `document.querySelector('#inspector-status + .custom-select-trigger .custom-select-label').textContent`), 'To Do');
  });

  await t.test('an empty book\u2019s fields take no typing; a new document\u2019s keep it', async () => {
    const synopsis = await driver.findElement(By.id('inspector-synopsis'));
    await driver.actions({ async: true }).move({ origin: synopsis }).click().perform();
    await driver.actions({ async: true }).sendKeys('lost words').perform();
    assert.equal(await synopsis.getAttribute('value'), '');
    assert.equal(await synopsis.getAttribute('placeholder'), 'Select a document');
    await snapshot(app, 'inspector-no-item.png');

    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    await driver.actions({ async: true }).move({ origin: synopsis }).click().perform();
    await driver.actions({ async: true }).sendKeys('kept words').perform();
    assert.equal(await synopsis.getAttribute('placeholder'), 'Brief synopsis of this document...');
    await sleep(600);
    await waitForSaved(driver);
    assert.equal((await storedItem(app, await evaluate(driver, 'activeItemId'))).synopsis, 'kept words');
    await snapshot(app, 'inspector-with-item.png');
  });

  const words = Array.from({ length: 1499 }, (_, index) => `w${index}`).join(' ');
  await buildFolder(driver, 'Part', [{ title: 'Long', content: `<p>${words}</p>` }, { title: 'Short' }]);
  const long = sceneId('Long');

  await t.test('a folder shows FOLDER and its fields are saved like a document\u2019s', async () => {
    await (await binderRow(driver, 'f-e2e')).click();
    assert.equal(await evaluate(driver, `document.getElementById('inspector-type').textContent`), 'folder');
    assert.equal(await driver.findElement(By.id('inspector-type')).getText(), 'FOLDER');
    await driver.findElement(By.css('#inspector-status + .custom-select-trigger')).click();
    await driver.findElement(By.xpath(`//div[contains(@class, 'custom-select-overlay')]//button[normalize-space(.)='Revised']`)).click();
    await typeInto(driver, 'inspector-target-words', '300');
    await typeInto(driver, 'inspector-notes', 'folder notes');
    await typeInto(driver, 'inspector-synopsis', 'folder synopsis');
    await sleep(600);
    await waitForSaved(driver);
    const stored = await storedItem(app, 'f-e2e');
    assert.deepEqual([stored.status, stored.targetWords, stored.notes, stored.synopsis], ['Revised', 300, 'folder notes', 'folder synopsis']);
  });

  await t.test('a status change redraws the binder under its filter', async () => {
    const short = sceneId('Short');
    await (await binderRow(driver, short)).click();
    await driver.findElement(By.id('binder-search')).sendKeys('Sho');
    await driver.findElement(By.css('#inspector-status + .custom-select-trigger')).click();
    await driver.findElement(By.xpath(`//div[contains(@class, 'custom-select-overlay')]//button[normalize-space(.)='Final']`)).click();
    // Filtered rows carry no item ids; they are told apart by their labels.
    const rows = await evaluate(driver, `[...document.querySelectorAll('#binder-tree .binder-row')].map((row) =>
      [row.textContent.trim(), row.querySelector('[aria-label^="Status"]')?.getAttribute('aria-label') ?? null])`);
    assert.deepEqual(rows, [['Part', null], ['Short', 'Status: Final']]);
    assert.equal(await evaluate(driver, 'autosaveTimer'), null);
    await waitForSaved(driver);
    assert.equal((await storedItem(app, short)).status, 'Final');
    await driver.findElement(By.id('binder-search')).sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
  });

  await t.test('target 1500 on 1,499 words is red; one more word turns it green', async () => {
    await (await binderRow(driver, long)).click();
    await typeInto(driver, 'inspector-target-words', '1500');
    assert.deepEqual(await badges(driver), ['target-word-count-not-reached']);
    assert.equal(await evaluate(driver, 'findItemById(activeItemId).targetWords'), 1500);
    await driver.executeScript(`const body = document.getElementById('primary-editor'); body.focus();
      const text = body.querySelector('p').lastChild; const range = document.createRange();
      range.setStart(text, text.data.length); getSelection().removeAllRanges(); getSelection().addRange(range);`);
    await driver.findElement(By.id('primary-editor')).sendKeys(' more');
    assert.equal(await driver.findElement(By.id('editor-word-count')).getText(), '1500 words');
    assert.deepEqual(await badges(driver), ['target-word-count-reached']);
  });

  await t.test('"12.7" stores 12; an empty field stores 0 and shows no badge', async () => {
    await typeInto(driver, 'inspector-target-words', '12.7');
    assert.equal(await evaluate(driver, 'findItemById(activeItemId).targetWords'), 12);
    await typeInto(driver, 'inspector-target-words', '');
    assert.equal(await evaluate(driver, 'findItemById(activeItemId).targetWords'), 0);
    assert.deepEqual(await badges(driver), []);
    await sleep(600);
    await waitForSaved(driver);
    assert.equal((await storedItem(app, long)).targetWords, 0);
  });

  await t.test('each Scratchpad keystroke queues one save at once', async () => {
    const before = await evaluate(driver, 'latestSaveRequest');
    await driver.findElement(By.id('inspector-notes')).sendKeys('abcd');
    assert.equal(await evaluate(driver, 'latestSaveRequest'), before + 4);
    assert.equal(await evaluate(driver, 'autosaveTimer'), null);
    await waitForSaved(driver);
    assert.equal((await storedItem(app, long)).notes, 'abcd');
  });

  await t.test('the synopsis mirrors into the card at once and is saved 500 ms after the last keystroke', async () => {
    await showCorkboard(driver);
    const synopsis = await driver.findElement(By.id('inspector-synopsis'));
    await synopsis.click();
    await synopsis.sendKeys('A long day');
    assert.equal(await evaluate(driver, `document.querySelector('[data-scene-synopsis="${long}"]').value`), 'A long day');
    // Typing leaves one autosave waiting; it is sent once, after the pause.
    const [requests, waiting] = await evaluate(driver, '[latestSaveRequest, autosaveTimer !== null]');
    assert.equal(waiting, true);
    await driver.wait(async () => evaluate(driver, 'autosaveTimer === null'), 5000);
    assert.equal(await evaluate(driver, 'latestSaveRequest'), requests + 1);
    await waitForSaved(driver);
    assert.equal((await storedItem(app, long)).synopsis, 'A long day');
    for (const width of [1280, 700]) {
      await resize(driver, width);
      if (width === 700) await driver.executeScript('toggleInspector()');
      for (const dark of [false, true]) {
        await setDark(driver, dark);
        await snapshot(app, `inspector-${width}-${dark ? 'dark' : 'light'}.png`);
      }
    }
    await setDark(driver, false);
    await resize(driver, 1280);
    await openPanes(driver);
  });
});
