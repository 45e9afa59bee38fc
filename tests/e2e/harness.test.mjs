// The harness's page-error check: errors a page action raises on purpose
// fail quit(), unless the test takes them as expected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, parsePageErrors, removeDirs } from './harness.mjs';

test('console lines that are page errors, and those that are not', () => {
  const log = [
    'quorvel://app/js/a.js:3:9: CONSOLE JS ERROR ReferenceError: Can\'t find variable: missing',
    'CONSOLE JS ERROR Unhandled Promise Rejection: Error: refused',
    'CONSOLE ERROR logged on purpose',
    'CONSOLE NETWORK ERROR Failed to preconnect to https://fonts.gstatic.com/.',
    'quorvel://app/js/state.js:120:17: CONSOLE WARN Google Drive state is unavailable.',
    'CONSOLE LOG CONSOLE ERROR inside a message',
    'native output',
  ].join('\n');
  assert.deepEqual(parsePageErrors(log), [
    'ReferenceError: Can\'t find variable: missing (quorvel://app/js/a.js:3:9)',
    'Unhandled Promise Rejection: Error: refused',
    'logged on purpose',
  ]);
});

test('a page that throws fails the test that did not expect it', async (t) => {
  const app = await launchApp();
  t.after(() => removeDirs(app.dirs));
  const { driver } = app;

  await t.test('an expected error is taken and does not fail the test', async () => {
    await driver.executeScript(`setTimeout(() => { throw new Error('expected on purpose'); }, 0);`);
    const errors = await app.takePageErrors(/expected on purpose/);
    assert.equal(errors.length, 1);
    assert.match(errors[0], /^Error: expected on purpose/);
    assert.deepEqual(await app.takePageErrors(), []);
  });

  await t.test('an uncaught error, a rejection and console.error fail quit()', async () => {
    await driver.executeScript(`
      document.body.addEventListener('click', () => { throw new TypeError('thrown by a handler'); }, { once: true });
      document.body.click();
      Promise.reject(new Error('rejected on purpose'));
      console.error('logged on purpose');`);
    await assert.rejects(app.quit(), (error) => {
      assert.match(error.message, /the page raised 3 error\(s\)/);
      assert.match(error.message, /TypeError: thrown by a handler/);
      assert.match(error.message, /Unhandled Promise Rejection: Error: rejected on purpose/);
      assert.match(error.message, /logged on purpose/);
      return true;
    });
  });
});
