// Shared steps of the writing-aid end-to-end tests: a book laid out in the
// page, the caret placed by text offset, typing into the focused surface.
import { evaluate } from './helpers.mjs';

/**
 * Lays out the open book: one folder "Draft" with the given scenes
 * ({ id, title, content }), the characters and locations by title, and
 * selects the first scene. Stored at once.
 */
export async function layOutBook(driver, { scenes, characters = [], locations = [] }) {
  await driver.executeScript(`
    const [scenes, characters, locations] = arguments;
    const section = (key) => manuscriptData.items.find((item) => item.rootSection === key);
    const references = (key, titles) => titles.map((title, index) => ({
      id: key + '-' + index, type: 'reference', referenceType: key, title, content: '',
    }));
    section('character').children = references('character', characters);
    section('location').children = references('location', locations);
    manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection);
    manuscriptData.items.unshift({
      id: 'draft', type: 'folder', title: 'Draft', expanded: true, content: '',
      children: scenes.map((scene) => ({ status: 'To Do', content: '', ...scene, type: 'scene' })),
    });
    renderBinderTree();
    selectItem(scenes[0].id);
    return saveStateToStorage();`, scenes, characters, locations);
}

/** Focuses a surface and puts the caret at a text offset (default: the end). */
export async function placeCaret(driver, id, offset = null) {
  await driver.executeScript(`
    const [id, offset] = arguments;
    const surface = document.getElementById(id) || document.querySelector(id);
    surface.focus();
    if (isTextControl(surface)) {
      const at = offset === null ? surface.value.length : offset;
      surface.setSelectionRange(at, at);
    } else {
      const at = offset === null ? surface.textContent.length : offset;
      restoreEditorSelection(surface, { start: at, end: at });
    }`, id, offset);
}

/** Types keys into whatever has the focus. */
export async function type(driver, ...keys) {
  await driver.actions().sendKeys(...keys).perform();
}

export function textOf(driver, id) {
  return evaluate(driver, `document.getElementById(${JSON.stringify(id)}).textContent`);
}

export function storedContent(driver, id) {
  return evaluate(driver, `findItemById(${JSON.stringify(id)}).content`);
}

/** Starts recording every text the save indicator shows (a loaded machine may save before a test looks). */
export async function watchSaveIndicator(driver) {
  await driver.executeScript(`window.__indicator = [];
    window.__indicatorWatch ??= new MutationObserver(() => window.__indicator.push(document.getElementById('save-indicator-text').textContent));
    window.__indicatorWatch.observe(document.getElementById('save-indicator'), { subtree: true, childList: true, characterData: true });`);
}

/** The texts the save indicator showed since watchSaveIndicator. */
export function savesShown(driver) {
  return evaluate(driver, 'window.__indicator');
}
