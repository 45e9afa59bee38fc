// The page frame's shared controls through the real program: the placed
// tooltip leaves with its control when typing in a filter redraws the list
// under a pointer that does not move.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { binderRow, buildFolder, closeApp, createBook, evaluate, sceneId, waitForOverlayGone } from './helpers.mjs';

const LONG_TITLE = 'The night the harbour lights went out and nobody in the town could say why';

// The tooltip's text while it is shown, else null.
function shownTooltip(driver) {
  return evaluate(driver, `(() => {
    const tip = document.querySelector('.floating-tooltip');
    return tip && !tip.hidden && tip.getClientRects().length > 0 ? tip.textContent : null;
  })()`);
}

// Rests the pointer on a control and waits for its tooltip.
async function hover(driver, element, text) {
  await driver.actions({ async: true }).move({ origin: element }).perform();
  await driver.wait(async () => (await shownTooltip(driver)) === text, 2000, `no tooltip "${text}"`);
}

// Types into the field that has the focus; the pointer stays where it is.
async function typeKeys(driver, text) {
  await driver.actions({ async: true }).sendKeys(text).perform();
}

async function expectTooltipGone(driver, what) {
  await driver.wait(async () => (await shownTooltip(driver)) === null, 300, `the tooltip stayed after ${what}`);
}

test('a tooltip leaves with its control', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Harbour Lights');

  await t.test('the library search filters the card away under the pointer', async () => {
    await driver.findElement(By.id('btn-home')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'home'`), 5000);
    await driver.executeScript(`document.getElementById('home-search').focus()`);
    const remove = await driver.findElement(By.css('#book-library-grid button[aria-label="Delete Harbour Lights"]'));
    await hover(driver, remove, 'Delete');
    await typeKeys(driver, 'zz');
    await expectTooltipGone(driver, 'the card was filtered away');
    assert.equal(await evaluate(driver, `document.querySelectorAll('#book-library-grid .library-card').length`), 0);
  });

  await t.test('the binder filter hides the row under the pointer', async () => {
    await driver.executeScript(`const search = document.getElementById('home-search'); search.value = ''; renderBookLibrary();`);
    await driver.findElement(By.css('#book-library-grid button[aria-label="Open Harbour Lights"]')).click();
    await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 5000);
    await waitForOverlayGone(driver);
    await buildFolder(driver, 'Part One', [{ title: LONG_TITLE }]);
    await driver.executeScript(`document.getElementById('binder-search').focus()`);
    const label = await (await binderRow(driver, sceneId(LONG_TITLE))).findElement(By.css('.binder-label'));
    await hover(driver, label, LONG_TITLE);
    // A row that still matches is drawn again under the pointer with its tooltip.
    await typeKeys(driver, 'harbour');
    await driver.wait(async () => (await shownTooltip(driver)) === LONG_TITLE, 300, 'the matching row lost its tooltip');
    await typeKeys(driver, 'zz');
    await expectTooltipGone(driver, 'the row was filtered away');
    assert.equal(await evaluate(driver, `document.querySelectorAll('#binder-tree .binder-row').length`), 0);
  });
});
