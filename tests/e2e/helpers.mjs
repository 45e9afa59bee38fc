// Steps that several end-to-end test files share: waiting for the library,
// creating a book, waiting for saves, finding binder rows, reading the
// page's state, and ending a run.
import { By, until } from 'selenium-webdriver';
import { copyFileSync, existsSync, mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, BUILD_DIR } from './harness.mjs';
import { startFakeGoogle } from '../fake-google/server.mjs';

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

/**
 * Opens the corkboard and lets two frames pass: cards out of view skip
 * layout, and which cards are in view is decided when a frame is drawn.
 */
export async function showCorkboard(driver) {
  await driver.findElement(By.id('btn-view-corkboard')).click();
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

/** A CMake cache value of the test build, such as its OAuth client id. */
export function buildSetting(name) {
  const cache = readFileSync(join(BUILD_DIR, 'CMakeCache.txt'), 'utf8');
  return new RegExp(`^${name}:STRING=(.*)$`, 'm').exec(cache)[1];
}

/** A credential file as the program seals it, under the build's application key. */
export function sealed(text) {
  const key = Buffer.from(buildSetting('QUORVEL_APP_KEY'), 'hex');
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  const bytes = Buffer.concat([cipher.update(text, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({
    nonce: nonce.toString('base64'),
    cipher: bytes.toString('base64'),
    signature: createHash('sha256').update(key).digest('base64'),
    key_version: 1,
  });
}

/** The client secret and every token, code and verifier the fake Google saw. */
export function fakeGoogleSecrets(fake) {
  const secrets = new Set([buildSetting('QUORVEL_GOOGLE_CLIENT_SECRET')]);
  for (const entry of fake.log) {
    const form = new URLSearchParams(entry.body.toString());
    for (const name of ['code', 'code_verifier', 'refresh_token', 'token']) if (form.get(name)) secrets.add(form.get(name));
    const at = entry.headers.findIndex((name, index) => index % 2 === 0 && /^authorization$/i.test(name));
    if (at >= 0) secrets.add(entry.headers[at + 1].replace('Bearer ', ''));
  }
  return secrets;
}

/**
 * Starts the fake Google for one test (closed after it) and gives the
 * program's environment against it: a PATH in `base` holding only `tools` and
 * the stand-in browser, which logs its runs to `standInLog`.
 */
export async function fakeGoogleEnvironment(t, base, tools = ['WebKitWebDriver', 'node']) {
  const fake = await startFakeGoogle({
    clientId: buildSetting('QUORVEL_GOOGLE_CLIENT_ID'),
    clientSecret: buildSetting('QUORVEL_GOOGLE_CLIENT_SECRET'),
  });
  t.after(() => fake.close());
  const bin = join(base, 'bin');
  mkdirSync(bin);
  for (const tool of tools) symlinkSync(which(tool), join(bin, tool));
  copyFileSync(join(dirname(fileURLToPath(import.meta.url)), 'stand-ins', 'xdg-open'), join(bin, 'xdg-open'));
  const standInLog = join(base, 'xdg-open.log');
  return { fake, standInLog, env: { PATH: bin, QUORVEL_TEST_GOOGLE: fake.url, STAND_IN_LOG: standInLog } };
}

/** The full path of a program on PATH. */
export function which(program) {
  for (const dir of process.env.PATH.split(delimiter)) {
    if (existsSync(join(dir, program))) return join(dir, program);
  }
  throw new Error(`${program} not found`);
}

// WCAG contrast of an element's colour against what lies beneath it: the
// backgrounds of the element and its ancestors composited over the white
// canvas. Colours are read through a canvas, whatever syntax they come in.
export const CONTRAST = `window.contrastOf = (() => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (color) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = '#000';
    context.fillStyle = color;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
  const luminance = (color) => {
    const [r, g, b] = color.map((value) => {
      const v = value / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  return (element, colored = element) => {
    const layers = [];
    for (let node = element; node; node = node.parentElement) layers.push(rgba(getComputedStyle(node).backgroundColor));
    const background = layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
    const foreground = over(rgba(getComputedStyle(colored).color), background);
    const [light, dark] = [luminance(foreground), luminance(background)].sort((a, b) => b - a);
    return Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
  };
})();
// Every shortfall inside a root: each shown text (the element holding it,
// and each field's value) below 4.5:1, and each control that shows only an
// icon or a glyph below 3:1. Disabled controls and visually hidden labels
// are left out.
window.readabilityShortfalls = (root) => {
  const wordy = /[\\p{L}\\p{N}]/u;
  const shown = (element) => {
    const box = element.getBoundingClientRect();
    return box.width > 1 && box.height > 1 && getComputedStyle(element).visibility !== 'hidden';
  };
  const name = (element) => (element.getAttribute('aria-label') || element.value || element.textContent)
    .trim().replace(/\\s+/g, ' ').slice(0, 48);
  const shortfalls = [];
  const iconOnly = [...root.querySelectorAll('button, [role="button"]')]
    .filter((control) => !wordy.test(control.textContent));
  for (const control of iconOnly) {
    if (!shown(control) || control.closest(':disabled')) continue;
    const ratio = contrastOf(control, control.querySelector('svg') || control);
    if (ratio < 3) shortfalls.push('icon "' + name(control) + '" ' + ratio);
  }
  const texts = new Set();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.trim() !== '') texts.add(node.parentElement);
  }
  for (const field of root.querySelectorAll('input:not([type="checkbox"], [type="radio"], [type="color"]), textarea, select')) {
    if (field.value !== '') texts.add(field);
  }
  for (const element of texts) {
    if (!shown(element) || element.closest(':disabled, option')) continue;
    if (iconOnly.some((control) => control.contains(element))) continue;
    const ratio = contrastOf(element);
    if (ratio < 4.5) shortfalls.push('"' + name(element) + '" ' + ratio);
  }
  return shortfalls;
};`;
