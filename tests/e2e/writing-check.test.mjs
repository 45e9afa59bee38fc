// The writing check through the real program with the bundled checker in its
// worker: marks and tooltips, edits inside marks, the caret after a check,
// stale results, what is never sent, stored markup the body never shows, and
// screenshots of the marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs } from './harness.mjs';
import { closeApp, createBook, evaluate, sleep } from './helpers.mjs';
import { layOutBook, placeCaret, storedContent, textOf, type } from './aids-steps.mjs';

const OWN_RULE_MESSAGE = 'Use \u201con the bed\u201d when someone is standing atop it.';

// The marks of the body: [kind, text, message].
function marks(driver) {
  return evaluate(driver, `[...document.querySelectorAll('#primary-editor [data-writing-check]')]
    .map((mark) => [mark.getAttribute('data-writing-check'), mark.textContent, mark.getAttribute('aria-label')])`);
}

async function waitForCheckDone(driver) {
  await driver.wait(async () => evaluate(driver, '!writingCheckInFlight'), 60000, 'the check did not end');
}

// Presses the toolbar button and waits for the check to end.
async function check(driver) {
  await driver.findElement(By.css('[data-editor-command="writing-check"]')).click();
  await driver.wait(async () => evaluate(driver, 'writingCheckInFlight'), 2000).catch(() => {});
  await waitForCheckDone(driver);
}

async function select(driver, id) {
  await driver.executeScript('selectItem(arguments[0])', id);
}

async function hover(driver, css) {
  const element = await driver.findElement(By.css(css));
  await driver.actions().move({ origin: element }).perform();
  await driver.wait(async () => evaluate(driver,
    `document.getElementById('writing-check-tooltip').getAttribute('data-visible') === 'true'`), 3000, 'no tooltip');
}

function tooltip(driver) {
  return evaluate(driver, `(() => { const tip = document.getElementById('writing-check-tooltip');
    return [tip.getAttribute('data-kind'), tip.textContent]; })()`);
}

test('the writing check', async (t) => {
  const app = await launchApp({ width: 1280, height: 800 });
  t.after(() => closeApp(app, removeDirs));
  const { driver } = app;
  await createBook(driver, 'Checked Book');
  await layOutBook(driver, {
    scenes: [
      { id: 'spell', title: 'Spelling', content: '<p>I like speling words.</p>' },
      { id: 'agree', title: 'Agreement', content: '<p>We was there.</p>' },
      { id: 'bed', title: 'Bed', content: '<p>He was standing in the bed.</p>' },
      { id: 'emoji', title: 'Emoji', content: '<p>\u{1F600} I like speling words.</p>' },
      { id: 'two', title: 'Two', content: '<p>I like speling words and we was there.</p>' },
      { id: 'blank', title: 'Blank', content: '<p> </p>' },
      { id: 'payload', title: 'Payload', content: '<p>Safe speling here.</p><script>window.__ran = 1</script><img src="x" onerror="window.__ran = 2">' },
      { id: 'unshown', title: 'Unshown', content: '<style>p { color: teal }</style><script>var count = 1;</script><template>Some hiden words</template>'
        + '<table><thead><tr><th>Name </th></tr></thead></table><p>Plain words and speling.</p>' },
    ],
    characters: ['Ann Lee'],
  });
  // Counts the checker's lint calls around the real checker.
  await driver.executeScript(`
    window.__lintCount = 0;
    const real = window.harperGrammarReady;
    window.harperGrammarReady = { then: (resolve, reject) => real.then((checker) => ({
      lint: (text) => { window.__lintCount += 1; return checker.lint(text); },
    })).then(resolve, reject) };`);

  await t.test('a misspelt word gets a red mark with the message in its tooltip', async () => {
    await check(driver);
    const found = await marks(driver);
    assert.equal(found.length, 1);
    assert.deepEqual(found[0].slice(0, 2), ['spelling', 'speling']);
    assert.match(found[0][2], /speling/);
    await hover(driver, '#primary-editor [data-writing-check]');
    assert.deepEqual(await tooltip(driver), ['spelling', found[0][2]]);
    assert.equal(await evaluate(driver, `getComputedStyle(document.querySelector('[data-writing-check]')).textDecorationColor`), 'rgb(220, 38, 38)');
    await sleep(400); // the page's colour transition
    await app.screenshot('writing-check-1280-light.png');
    await driver.executeScript(`document.documentElement.classList.add('dark')`);
    await hover(driver, '#primary-editor [data-writing-check]');
    await sleep(400); // the page's colour transition
    await app.screenshot('writing-check-1280-dark.png');
    await driver.executeScript(`document.documentElement.classList.remove('dark')`);
  });

  await t.test('agreement and the page\'s own rule give blue marks', async () => {
    await select(driver, 'agree');
    await check(driver);
    assert.deepEqual((await marks(driver)).map((mark) => mark.slice(0, 2)), [['grammar', 'was']]);
    await select(driver, 'bed');
    await check(driver);
    const found = await marks(driver);
    assert.deepEqual(found.find((mark) => mark[1] === 'in the bed'), ['grammar', 'in the bed', OWN_RULE_MESSAGE]);
    await hover(driver, '#primary-editor [data-writing-check][aria-label^="Use"]');
    assert.deepEqual(await tooltip(driver), ['grammar', OWN_RULE_MESSAGE]);
    assert.equal(await evaluate(driver, `getComputedStyle(document.getElementById('writing-check-tooltip')).backgroundColor`), 'rgb(29, 78, 216)');
  });

  await t.test('an emoji before the word: the mark covers exactly the word', async () => {
    await select(driver, 'emoji');
    await check(driver);
    assert.deepEqual((await marks(driver)).map((mark) => mark.slice(0, 2)), [['spelling', 'speling']]);
  });

  await t.test('typing inside one mark removes it, keeps the other, and stores no mark', async () => {
    await select(driver, 'two');
    await check(driver);
    assert.deepEqual((await marks(driver)).map((mark) => mark[1]), ['speling', 'was']);
    await placeCaret(driver, 'primary-editor', 'I like spel'.length);
    await type(driver, 'l');
    assert.deepEqual((await marks(driver)).map((mark) => mark[1]), ['was']);
    assert.equal(await storedContent(driver, 'two'), '<p>I like spelling words and we was there.</p>');
    // An edit outside the remaining mark stores the clean text too.
    await placeCaret(driver, 'primary-editor', 'I like'.length);
    await type(driver, 'x');
    assert.deepEqual((await marks(driver)).map((mark) => mark[1]), ['was']);
    assert.equal(await storedContent(driver, 'two'), '<p>I likex spelling words and we was there.</p>');
  });

  await t.test('the caret at the end stays at the end after a check', async () => {
    await select(driver, 'spell');
    await placeCaret(driver, 'primary-editor');
    await check(driver);
    assert.equal((await marks(driver)).length, 1);
    await type(driver, 'More');
    assert.equal(await textOf(driver, 'primary-editor'), 'I like speling words.More');
  });

  await t.test('typing or selecting another document before the result paints nothing', async () => {
    await select(driver, 'emoji');
    await placeCaret(driver, 'primary-editor');
    await driver.executeScript(`checkWritingWithHarper(); document.execCommand('insertText', false, 'x');`);
    await waitForCheckDone(driver);
    assert.deepEqual(await marks(driver), []);
    await driver.executeScript(`checkWritingWithHarper(); selectItem('two');`);
    await waitForCheckDone(driver);
    assert.deepEqual(await marks(driver), []);
  });

  await t.test('a reference, a folder or a blank document sends nothing; two quick presses lint once', async () => {
    const before = await evaluate(driver, 'window.__lintCount');
    for (const id of ['character-0', 'draft', 'blank']) {
      await select(driver, id);
      await driver.executeScript('checkWritingWithHarper()');
      await sleep(100);
    }
    assert.equal(await evaluate(driver, 'window.__lintCount'), before);
    await select(driver, 'agree');
    await driver.executeScript(`const button = document.querySelector('[data-editor-command="writing-check"]'); button.click(); button.click();`);
    await waitForCheckDone(driver);
    assert.equal(await evaluate(driver, 'window.__lintCount'), before + 1);
  });

  await t.test('a stored body with script payloads is checked and runs nothing', async () => {
    await select(driver, 'payload');
    await check(driver);
    assert.deepEqual((await marks(driver)).map((mark) => mark.slice(0, 2)), [['spelling', 'speling']]);
    assert.equal(await evaluate(driver, 'window.__ran ?? null'), null);
  });

  await t.test('a stored style, script, template and table head: the mark covers exactly the misspelt word', async () => {
    await select(driver, 'unshown');
    await check(driver);
    assert.deepEqual((await marks(driver)).map((mark) => mark.slice(0, 2)), [['spelling', 'speling']]);
  });

  await t.test('screenshots at 700 px', async () => {
    await driver.manage().window().setRect({ width: 700, height: 800 });
    await select(driver, 'bed');
    await check(driver);
    await hover(driver, '#primary-editor [data-writing-check][aria-label^="Use"]');
    await sleep(400); // the page's colour transition
    await app.screenshot('writing-check-700-light.png');
    await driver.executeScript(`document.documentElement.classList.add('dark')`);
    await hover(driver, '#primary-editor [data-writing-check]');
    await sleep(400); // the page's colour transition
    await app.screenshot('writing-check-700-dark.png');
  });
});
