// Steps that several end-to-end test files share: waiting for the library,
// creating a book, waiting for saves, finding binder rows, reading the
// page's state, and ending a run.
import { By, until } from 'selenium-webdriver';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Evaluates an expression in the page's global scope. */
export function evaluate(driver, expression, ...args) {
  return driver.executeScript(`return (${expression});`, ...args);
}

/** Waits until start-up has hidden the loading overlay. */
export async function waitForLibrary(driver) {
  await driver.wait(async () => evaluate(driver,
    `document.getElementById('app-loading').classList.contains('hidden')
      || getComputedStyle(document.getElementById('app-loading')).display === 'none'`), 20000, 'the library did not load');
}

/** Creates a book through the new-book dialog and waits for its workspace. */
export async function createBook(driver, title) {
  await waitForLibrary(driver);
  await driver.executeScript('openNewBookModal()');
  const field = await driver.findElement(By.id('new-book-title'));
  await driver.wait(until.elementIsVisible(field), 15000);
  await field.sendKeys(title);
  await driver.findElement(By.css('#new-book-modal button[type="submit"]')).click();
  await driver.wait(async () => evaluate(driver,
    `activeView === 'editor' && manuscriptData && manuscriptData.title === ${JSON.stringify(title)}`), 10000, 'the book did not open');
  await waitForOverlayGone(driver);
}

export async function waitForOverlayGone(driver) {
  await driver.wait(async () => evaluate(driver,
    `getComputedStyle(document.getElementById('app-loading')).display === 'none'`), 10000, 'the overlay stayed');
}

/** Waits until no save is pending or running and the indicator reads Saved. */
export async function waitForSaved(driver, ms = 10000) {
  await driver.wait(async () => evaluate(driver,
    `autosaveTimer === null && document.getElementById('save-indicator-text').textContent === 'Saved'`), ms, 'the book was not saved');
}

/** The binder row of an item. */
export function binderRow(driver, id) {
  return driver.findElement(By.css(`[data-binder-item-id="${id}"]`));
}

/** The ids of the manuscript's tree, as nested [id, children] lists. */
export function outline(driver) {
  return evaluate(driver, `(function walk(items) {
    return items.map((item) => Array.isArray(item.children) && item.type === 'folder'
      ? [item.title, walk(item.children)] : item.title);
  })(manuscriptData.items)`);
}

/** Finds an item id by its title. */
export function idOf(driver, title) {
  return evaluate(driver, `(function find(items) {
    for (const item of items) {
      if (item.title === arguments[0]) return item.id;
      const found = Array.isArray(item.children) ? find.call(null, item.children) : null;
      if (found) return found;
    }
    return null;
  })(manuscriptData.items)`.replace('arguments[0]', JSON.stringify(title)));
}

export function isShown(driver, id) {
  return evaluate(driver, `(function () {
    const el = document.getElementById(${JSON.stringify(id)});
    return Boolean(el) && getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0;
  })()`);
}

/** Ends the program and removes its directories. */
export async function closeApp(app, removeDirs) {
  try {
    await app.quit();
  } finally {
    removeDirs(app.dirs);
  }
}
