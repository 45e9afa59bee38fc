// Steps shared by the toolbar, corkboard and inspector end-to-end tests.
import { By } from 'selenium-webdriver';
import { launchApp } from './harness.mjs';
import { evaluate, waitForLibrary, waitForOverlayGone } from './workspace-helpers.mjs';

/**
 * Replaces the open book's manuscript with one folder of documents (and the
 * reference sections), saves it and selects the first document. `scenes` are
 * partial items; ids are made from the titles.
 */
export async function buildFolder(driver, title, scenes) {
  await driver.executeAsyncScript(`
    const [title, scenes, done] = arguments;
    const folder = { id: 'f-e2e', type: 'folder', title, expanded: true, content: '', children: scenes.map((scene) => ({
      id: 's-' + scene.title.toLowerCase().replace(/[^a-z0-9]+/g, '-'), type: 'scene', status: 'To Do', content: '<p>text</p>', ...scene,
    })) };
    manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection);
    manuscriptData.items.unshift(folder);
    renderBinderTree();
    selectItem(folder.children.length ? folder.children[0].id : folder.id);
    saveStateToStorage().then(() => done());`, title, scenes);
}

export const sceneId = (title) => 's-' + title.toLowerCase().replace(/[^a-z0-9]+/g, '-');

/** The stored item of the first book, read back through the native command. */
export async function storedItem(app, id) {
  const { value } = await app.invoke('load_books', { passphrase: null });
  for (const text of value) {
    const record = JSON.parse(text);
    const found = (function find(items) {
      for (const item of items || []) {
        if (item.id === id) return item;
        const inner = find(item.children);
        if (inner) return inner;
      }
      return null;
    })(record.book.manuscript.items);
    if (found) return found;
  }
  return null;
}

/** Closes the program as a user would and starts it again on the same book. */
export async function restart(app) {
  await app.requestClose();
  await app.waitForExit();
  await app.quit();
  const next = await launchApp({ dirs: app.dirs });
  const { driver } = next;
  await waitForLibrary(driver);
  await driver.executeScript('openBook(books[0].id)');
  await driver.wait(async () => evaluate(driver, `activeView === 'editor'`), 10000);
  await waitForOverlayGone(driver);
  return next;
}

/** Picks an option of an enhanced select through its own list. */
export async function chooseOption(driver, selectId, label) {
  await driver.findElement(By.css(`#${selectId} + .custom-select-trigger`)).click();
  const option = await driver.findElement(By.xpath(
    `//div[contains(@class, 'custom-select-overlay')]//button[normalize-space(.)=${JSON.stringify(label)}]`));
  await option.click();
}

/** Viewport rectangle of an element or of a word inside the body. */
export function rectOf(driver, selector) {
  return evaluate(driver, `(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; })()`);
}

/** Turns the dark palette on or off without the settings screen. */
export function setDark(driver, isDark) {
  return driver.executeScript(`document.documentElement.classList.toggle('dark', arguments[0]);`, isDark);
}

/** Lets the page paint its latest state, then saves a screenshot. */
export async function snapshot(app, name) {
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(name);
}

/** Opens the binder and the inspector again after a narrow window closed them. */
export function openPanes(driver) {
  return driver.executeScript(`for (const [id, toggle] of [['sidebar', toggleSidebar], ['inspector', toggleInspector]]) {
    if (document.getElementById(id).classList.contains('hidden')) toggle();
  }`);
}

/** Resizes the window and waits until the page has the new width. */
export async function resize(driver, width, height = 860) {
  await driver.manage().window().setRect({ width, height });
  await driver.wait(async () => (await driver.executeScript('return window.innerWidth')) === width, 5000, `width ${width}`);
  await new Promise((resolve) => setTimeout(resolve, 300));
}
