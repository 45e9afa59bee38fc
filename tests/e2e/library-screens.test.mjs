// The library as a writer sees it, wide and narrow, light and dark. The
// screenshots land in build/screenshots for a person to look at; the checks
// cover what a glance would catch: the grid's columns and nothing spilling
// past the window's edge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, removeDirs } from './harness.mjs';

const TITLES = ['The Silent Algorithm', 'A Very Long Working Title That Needs Far More Room Than Any Card Can Give It', 'Short'];

async function waitIdle(driver) {
  await driver.wait(async () => driver.executeScript(
    "return getComputedStyle(document.getElementById('app-loading')).display === 'none' && !document.body.hasAttribute('inert');"), 20000);
}

test('the library at 1280 and 600 px, light and dark', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  const { driver } = app;
  t.after(async () => {
    await app.quit();
    removeDirs(app.dirs);
  });
  await waitIdle(driver);

  const failure = await driver.executeAsyncScript(`
    const [titles, done] = arguments;
    (async () => {
      for (const title of titles) {
        document.getElementById('new-book-title').value = title;
        await createNewBook(new Event('submit'));
      }
      // The first book gets the sample's documents, so its card has a real last page.
      window.confirm = () => true;
      await openBook(books[0].id);
      await resetToSampleData();
      goHome();
    })().then(() => done(null), (error) => done(String(error)));`, TITLES);
  assert.equal(failure, null);
  await waitIdle(driver);

  const layout = () => driver.executeScript(`
    const grid = document.getElementById('book-library-grid');
    return {
      columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
      cards: grid.querySelectorAll('article').length,
      spills: document.documentElement.scrollWidth > innerWidth
        || [...grid.querySelectorAll('article')].some((card) => card.getBoundingClientRect().right > innerWidth),
    };`);

  for (const [width, columns] of [[1280, 3], [600, 1]]) {
    await driver.manage().window().setRect({ width, height: 800 });
    await driver.sleep(300);
    for (const theme of ['light', 'dark']) {
      await driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0] === 'dark');", theme);
      await driver.sleep(250);
      await app.screenshot(`library-${width}-${theme}.png`);
      assert.deepEqual(await layout(), { columns, cards: TITLES.length, spills: false }, `${width} ${theme}`);
    }
  }

  // The frame around an open book, for the same look.
  await driver.executeScript("document.documentElement.classList.remove('dark');");
  for (const width of [1280, 600]) {
    await driver.manage().window().setRect({ width, height: 800 });
    await driver.executeAsyncScript('const done = arguments[0]; openBook(books[0].id).then(() => done(), () => done());');
    await waitIdle(driver);
    await driver.sleep(300);
    await app.screenshot(`book-${width}-light.png`);
    const outside = await driver.executeScript(`
      return [...document.querySelectorAll('#top-nav button, #main-content')]
        .filter((element) => element.getClientRects().length > 0 && element.getBoundingClientRect().right > innerWidth + 0.5)
        .map((element) => element.id || element.getAttribute('data-tooltip') || element.textContent.trim());`);
    assert.deepEqual(outside, [], `frame at ${width}`);
  }
});
