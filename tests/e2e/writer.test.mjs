// What a writer meets across the page, through the real program: binder row
// buttons on long titles, menus over the compact-width binder, the top bar
// with a long title, stored styles that must not fetch or cover, the word
// total of the open book, library previews and the delete confirmation.
// Screenshots land in build/screenshots for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { By, Key } from 'selenium-webdriver';
import { launchApp, makeDirs, removeDirs } from './harness.mjs';
import { binderRow, createBook, evaluate, idOf, outline, sleep, waitForLibrary, waitForSaved } from './helpers.mjs';

const LONG_TITLE = 'Chapter 4: The Salt Road';
const BOOK_TITLE = 'The Long Walk Home Through the Salt Marshes and the Quiet Villages Where Nobody Had Told the Ferryman About the Storms';
const TOP_BAR_TITLE = (BOOK_TITLE + ' of the North Sea Coast').slice(0, 120);

// Records every request that reaches a local listener.
async function startListener() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.end('');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, port: server.address().port };
}

async function setTheme(driver, theme) {
  await driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0] === 'dark');", theme);
  await sleep(400); // the colours fade over 200 ms
}

async function setWidth(driver, width) {
  await driver.manage().window().setRect({ width, height: 800 });
  await driver.wait(async () => (await evaluate(driver, 'window.innerWidth')) === width, 5000, `the window is not ${width} px wide`);
  await sleep(250);
}

// The element the pointer would reach at the centre of `element`.
function hitsItself(driver, element) {
  return driver.executeScript(`const el = arguments[0];
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return Boolean(hit) && (hit === el || el.contains(hit));`, element);
}

// A press and release on an element, as a pointer makes them.
async function press(driver, element) {
  await driver.actions({ async: true }).move({ origin: element }).press().release().perform();
}

async function typeTitle(driver, text) {
  const field = await driver.findElement(By.id('primary-title-input'));
  await field.click();
  await driver.executeScript('arguments[0].select();', field);
  await field.sendKeys(text);
}

async function typeBody(driver, ...paragraphs) {
  const body = await driver.findElement(By.id('primary-editor'));
  await body.click();
  await driver.executeScript(`const range = document.createRange();
    range.selectNodeContents(arguments[0]);
    getSelection().removeAllRanges();
    getSelection().addRange(range);`, body);
  await body.sendKeys(Key.BACK_SPACE);
  for (let index = 0; index < paragraphs.length; index += 1) {
    if (index > 0) await body.sendKeys(Key.ENTER);
    await body.sendKeys(paragraphs[index]);
  }
}

async function openBookCard(driver, title) {
  await driver.findElement(By.css(`.library-card-open[aria-label="Open ${title}"]`)).click();
  await driver.wait(async () => evaluate(driver,
    `activeView === 'editor' && manuscriptData.title === ${JSON.stringify(title)}
      && getComputedStyle(document.getElementById('app-loading')).display === 'none'`), 10000, `${title} did not open`);
}

const totalText = (driver) => evaluate(driver, `document.getElementById('total-manuscript-words').textContent`);

test('a writer at work: binder, menus, top bar, stored bodies, totals and previews', async (t) => {
  const listener = await startListener();
  const dirs = makeDirs();
  const app = await launchApp({ dirs, width: 1280, height: 800 });
  t.after(async () => {
    try {
      await app.quit();
    } finally {
      listener.server.close();
      removeDirs(dirs);
    }
  });
  const { driver } = app;
  await createBook(driver, 'Salt Road');

  await t.test('an empty book shows no scrollbar in its editor', async () => {
    assert.equal(await evaluate(driver, `(() => {
      const canvas = document.getElementById('primary-editor-canvas');
      return canvas.scrollHeight <= canvas.clientHeight;
    })()`), true);
  });

  await t.test('the bin and the pencil of a row with a long title work at 1280 px', async () => {
    // In an empty book the document comes with a folder, whose name is asked first.
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    await driver.findElement(By.css('#binder-tree input[aria-label="Folder name"]')).sendKeys(Key.ENTER);
    await typeTitle(driver, LONG_TITLE);
    await typeBody(driver, 'a letter.', 'Nobody had told the ferryman.');
    await driver.wait(async () => evaluate(driver, `findItemById(activeItemId).content.includes('ferryman.')`), 5000);
    await waitForSaved(driver);
    const id = await idOf(driver, LONG_TITLE);
    const row = await binderRow(driver, id);
    await driver.actions({ async: true }).move({ origin: row }).perform();
    await sleep(200);
    const label = await row.findElement(By.css('.binder-label'));
    assert.equal(await evaluate(driver, `arguments[0].scrollWidth > arguments[0].clientWidth`, label), true, 'the title is truncated');
    assert.equal(await evaluate(driver, `(() => {
      const area = document.getElementById('binder-tree-area');
      return area.scrollWidth <= area.clientWidth;
    })()`), true, 'no horizontal scrollbar while hovered');
    assert.equal(await evaluate(driver, `(() => {
      const tip = document.querySelector('.floating-tooltip');
      return Boolean(tip) && !tip.hidden && tip.textContent;
    })()`), LONG_TITLE);
    for (const theme of ['light', 'dark']) {
      await setTheme(driver, theme);
      await app.screenshot(`writer-binder-long-title-1280-${theme}.png`);
    }
    await setTheme(driver, 'light');

    const pencil = await row.findElement(By.css('.binder-rename-button'));
    assert.equal(await hitsItself(driver, pencil), true, 'the pencil is not covered');
    await press(driver, pencil);
    await driver.wait(async () => (await evaluate(driver, `document.activeElement.id`)) === 'primary-title-input',
      3000, 'the pencil did not start the rename');

    const again = await binderRow(driver, id);
    await driver.actions({ async: true }).move({ origin: again }).perform();
    await sleep(100);
    const bin = await again.findElement(By.css('.binder-delete-button'));
    assert.equal(await hitsItself(driver, bin), true, 'the bin is not covered');
    await press(driver, bin);
    await driver.wait(async () => evaluate(driver, `!document.getElementById('delete-modal').classList.contains('hidden')`),
      3000, 'the bin did not open the delete confirmation');
    assert.equal(await evaluate(driver, `document.getElementById('delete-item-name').textContent`), `\u201c${LONG_TITLE}\u201d`);
    await driver.findElement(By.css('#delete-modal button')).click();
    assert.equal(await evaluate(driver, `document.getElementById('delete-modal').classList.contains('hidden')`), true);
  });

  await t.test('statistics bar and binder total count the same words', async () => {
    assert.equal(await evaluate(driver, `document.getElementById('editor-word-count').textContent`), '7 words');
    assert.equal(await totalText(driver), '7 words total');
  });

  await t.test('the binder total belongs to the book just opened', async () => {
    await driver.findElement(By.id('btn-home')).click();
    await createBook(driver, 'Empty Marsh');
    assert.equal(await totalText(driver), '0 words total');
    await driver.findElement(By.id('btn-home')).click();
    await openBookCard(driver, 'Salt Road');
    assert.equal(await totalText(driver), '7 words total');
  });

  await t.test('a library preview separates the blocks of the body', async () => {
    await driver.findElement(By.id('btn-home')).click();
    const excerpt = await evaluate(driver, `[...document.querySelectorAll('.library-card')]
      .find((card) => card.querySelector('h3').textContent === 'Salt Road')
      .querySelector('.library-card-excerpt').textContent`);
    assert.equal(excerpt, 'a letter. Nobody had told the ferryman.');
  });

  await t.test('the delete confirmation holds the keyboard and gives it back', async () => {
    const cardDelete = await driver.findElement(By.css('button[aria-label="Delete Empty Marsh"]'));
    await driver.executeScript('arguments[0].focus()', cardDelete);
    await cardDelete.sendKeys(Key.ENTER);
    const focused = () => evaluate(driver, `document.activeElement.textContent.trim()`);
    const waitForFocus = async (text) => {
      for (let tries = 0; tries < 30 && (await focused()) !== text; tries += 1) await sleep(100);
      assert.equal(await focused(), text);
    };
    await waitForFocus('Cancel');
    await driver.actions().sendKeys(Key.TAB).perform();
    await waitForFocus('Delete');
    await driver.actions().sendKeys(Key.TAB).perform();
    await waitForFocus('Cancel');
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    await waitForFocus('Delete');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => evaluate(driver, `document.getElementById('delete-modal').classList.contains('hidden')`), 3000);
    assert.equal(await evaluate(driver, `document.activeElement === arguments[0]`, cardDelete), true);
    assert.equal(await evaluate(driver, `books.length`), 2);
  });

  await t.test('stored styles cannot fetch or cover, and stored markup in previews and titles loads nothing', async () => {
    await openBookCard(driver, 'Salt Road');
    await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')).click();
    const base = `http://127.0.0.1:${listener.port}`;
    await driver.executeScript(`const [base] = arguments;
      const item = findItemById(activeItemId);
      item.title = '<img src=' + base + '/title>';
      item.content = '<p style="background-image:url(' + base + '/x)">styled</p>'
        + '<span style="position:fixed;inset:0;z-index:9999;background:red">cover</span>'
        + '<p><span style="font-size: 30px">big</span><img src=' + base + '/y></p>';
      renderBinderTree();
      selectItem(item.id);`, base);
    await sleep(300);
    assert.equal(await evaluate(driver, `getComputedStyle(document.querySelector('#primary-editor p span')).fontSize`), '30px',
      'the editor\'s own styles still apply');
    assert.equal(await evaluate(driver, `getComputedStyle(document.querySelector('#primary-editor p')).backgroundImage`), 'none');
    const home = await driver.findElement(By.id('btn-home'));
    assert.equal(await hitsItself(driver, home), true, 'nothing covers Home');
    await home.click();
    await driver.wait(async () => evaluate(driver, `activeView === 'home'`), 5000, 'Home did not open the library');
    await sleep(500);
    assert.deepEqual(listener.requests, []);
    await openBookCard(driver, 'Salt Road');
  });

  await t.test('menus open above the binder overlay at 700 px', async () => {
    await setWidth(driver, 700);
    await driver.findElement(By.css('[data-sidebar-toggle]')).click();
    await driver.wait(async () => evaluate(driver, `(() => {
      const box = document.getElementById('sidebar').getBoundingClientRect();
      return box.width > 100 && box.left >= 0;
    })()`), 5000, 'the binder did not open');
    await sleep(300);
    const toggle = await driver.findElement(By.id('binder-add-menu-toggle'));
    await toggle.click();
    const items = await driver.findElements(By.css('#binder-add-menu .binder-add-menu-item'));
    for (const item of items) {
      assert.equal(await hitsItself(driver, item), true, `${await item.getText()} is covered`);
      assert.equal(await evaluate(driver, `arguments[0].getClientRects().length === 1
        && arguments[0].getBoundingClientRect().height < 40`, item), true, `${await item.getText()} wraps`);
    }
    await driver.actions({ async: true }).move({ origin: items[0] }).move({ origin: toggle }).perform();
    await sleep(100);
    assert.equal(await evaluate(driver, `(() => {
      const tip = document.querySelector('.floating-tooltip');
      return !tip || tip.hidden;
    })()`), true, 'the chevron\'s tooltip is hidden while its menu is open');
    for (const theme of ['light', 'dark']) {
      await setTheme(driver, theme);
      await app.screenshot(`writer-add-menu-700-${theme}.png`);
    }
    await setTheme(driver, 'light');
    await driver.findElement(By.xpath('//div[@id="binder-add-menu"]/button[normalize-space(.)="Add folder"]')).click();
    assert.ok((await outline(driver)).some((entry) => Array.isArray(entry) && entry[0] === 'New Folder'));
    await driver.findElement(By.css('#binder-tree input[aria-label="Folder name"]')).sendKeys(Key.ENTER);
    await waitForSaved(driver);

    await driver.actions({ async: true }).move({ origin: await binderRow(driver, await idOf(driver, LONG_TITLE)) }).perform();
    await sleep(200);
    for (const theme of ['light', 'dark']) {
      await setTheme(driver, theme);
      await app.screenshot(`writer-binder-long-title-700-${theme}.png`);
    }
    await setTheme(driver, 'light');
    await driver.findElement(By.css('[data-sidebar-toggle]')).click();
  });

  await t.test('the add menu at 1280 px', async () => {
    await setWidth(driver, 1280);
    await driver.findElement(By.id('binder-add-menu-toggle')).click();
    for (const theme of ['light', 'dark']) {
      await setTheme(driver, theme);
      await app.screenshot(`writer-add-menu-1280-${theme}.png`);
    }
    await setTheme(driver, 'light');
    await driver.findElement(By.id('binder-add-menu-toggle')).click();
  });

  await t.test('the top bar keeps its controls whole with a 120-character title', async () => {
    assert.equal(TOP_BAR_TITLE.length, 120);
    if (!(await driver.findElement(By.id('binder-book-rename')).isDisplayed())) {
      await driver.findElement(By.css('[data-sidebar-toggle]')).click();
      await sleep(300);
    }
    await driver.findElement(By.id('binder-book-rename')).click();
    const field = await driver.findElement(By.id('binder-book-title-input'));
    // The field opens with its text selected, so typing replaces it.
    await field.sendKeys(TOP_BAR_TITLE, Key.ENTER);
    await driver.wait(async () => evaluate(driver, `manuscriptData.title === ${JSON.stringify(TOP_BAR_TITLE)}`), 3000);
    const selector = ['#btn-home', '[data-sidebar-toggle]', '.binder-add-main', '#binder-add-menu-toggle',
      '#btn-view-editor', '#btn-view-corkboard', '#compile-export-button', '#save-indicator',
      '#top-nav .top-nav-right > button'].join(', ');
    const controls = await driver.findElements(By.css(selector));
    const widths = () => driver.executeScript(
      'return [...document.querySelectorAll(arguments[0])].map((el) => el.getBoundingClientRect().width);', selector);
    // Each control's own width, measured where nothing crowds the bar.
    await driver.executeScript("document.getElementById('project-title').style.display = 'none';");
    const natural = await widths();
    await driver.executeScript("document.getElementById('project-title').style.display = '';");
    for (const width of [1280, 900, 700]) {
      await setWidth(driver, width);
      const now = await widths();
      for (let index = 0; index < controls.length; index += 1) {
        if (!(await controls[index].isDisplayed())) continue;
        const name = `${await controls[index].getAttribute('id') || await controls[index].getAttribute('aria-label') || await controls[index].getAttribute('data-tooltip')} at ${width} px`;
        assert.ok(now[index] >= natural[index] - 0.5, `${name} is squeezed: ${now[index]} < ${natural[index]}`);
        assert.equal(await hitsItself(driver, controls[index]), true, `${name} is covered`);
      }
      if (width >= 768) {
        const title = await driver.findElement(By.id('project-title'));
        assert.equal(await evaluate(driver, `arguments[0].scrollWidth > arguments[0].clientWidth
          && getComputedStyle(arguments[0]).textOverflow === 'ellipsis'`, title), true, `the title is cut with an ellipsis at ${width} px`);
        await driver.actions({ async: true }).move({ origin: title }).perform();
        await sleep(150);
        assert.equal(await evaluate(driver, `document.querySelector('.floating-tooltip').textContent`), TOP_BAR_TITLE);
      }
      if (width === 1280 || width === 700) {
        for (const theme of ['light', 'dark']) {
          await setTheme(driver, theme);
          await app.screenshot(`writer-top-bar-${width}-${theme}.png`);
        }
        await setTheme(driver, 'light');
      }
    }
    await setWidth(driver, 1280);
  });

  await t.test('toolbar details: the line-height label is whole, the add button follows the dark palette', async () => {
    assert.equal(await evaluate(driver, `(() => {
      // The toolbar shows the open document's line height; Relaxed is the longest label.
      const select = document.getElementById('toolbar-line-height');
      select.value = '1.625';
      refreshCustomSelect(select);
      const label = document.querySelector('.custom-select--toolbar-line-height .custom-select-label');
      return label.textContent + ':' + (label.scrollWidth <= label.clientWidth);
    })()`), 'Relaxed:true');
    await setTheme(driver, 'dark');
    assert.equal(await evaluate(driver, `getComputedStyle(document.querySelector('.binder-add-main')).backgroundColor
      === getComputedStyle(document.getElementById('binder-add-menu-toggle')).backgroundColor`), true);
    await setTheme(driver, 'light');
  });

  await t.test('starting with a book open shows its total at once', async () => {
    await waitForSaved(driver);
    const total = await totalText(driver);
    assert.notEqual(total, '0 words total');
    await app.quit();
    const again = await launchApp({ dirs, width: 1280, height: 800 });
    try {
      await waitForLibrary(again.driver);
      assert.equal(await evaluate(again.driver, 'manuscriptData.title'), TOP_BAR_TITLE);
      assert.equal(await totalText(again.driver), total);
    } finally {
      await again.quit();
    }
  });
});
