// What the writer is told of Drive actions that end well or badly, through the
// real program against the fake Google: a removal Drive refuses, and syncs
// started from the library and the workspace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, symlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { launchApp, removeDirs, makeDirs } from './harness.mjs';
import { buildSetting, createBook, evaluate, waitForLibrary, waitForOverlayGone, which } from './helpers.mjs';
import { startFakeGoogle } from '../fake-google/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const driveName = (title, id) => `${title}-${id}.qbk`;

test('Drive outcomes against the fake Google', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const fake = await startFakeGoogle({
    clientId: buildSetting('QUORVEL_GOOGLE_CLIENT_ID'),
    clientSecret: buildSetting('QUORVEL_GOOGLE_CLIENT_SECRET'),
  });
  t.after(() => fake.close());
  const bin = join(dirs.base, 'bin');
  mkdirSync(bin);
  for (const tool of ['WebKitWebDriver', 'node']) symlinkSync(which(tool), join(bin, tool));
  copyFileSync(join(here, 'stand-ins', 'xdg-open'), join(bin, 'xdg-open'));
  const env = { PATH: bin, QUORVEL_TEST_GOOGLE: fake.url, STAND_IN_LOG: join(dirs.base, 'xdg-open.log') };

  const app = await launchApp({ dirs, env, width: 1280, height: 860 });
  t.after(() => app.quit());
  const { driver } = app;
  await waitForLibrary(driver);

  const message = () => evaluate(driver, `document.getElementById('google-drive-message').textContent`);
  const waitForMessage = async (expected, ms = 20000) => {
    await driver.wait(async () => (await message()) === expected, ms, `the status line did not read ${expected}`)
      .catch(async (error) => { throw new Error(`${error.message}; it reads ${await message()}`); });
  };
  // A press of the real pointer on a control.
  const press = async (element) => driver.actions().move({ origin: element }).click().perform();
  const cardButton = (label) => driver.findElement(By.css(`#book-library-grid button[aria-label="${label}"]`));
  const cardOffers = (label) => evaluate(driver,
    `Boolean(document.querySelector('#book-library-grid button[aria-label="${label}"]:not(:disabled)'))`);
  const driveHas = (name) => fake.control.files().some((file) => file.name === name);

  await evaluate(driver, `(settingsCategory = 'sync', openSettings(), true)`);
  await driver.findElement(By.id('google-drive-sign-in')).click();
  await waitForMessage('Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.');
  await waitForOverlayGone(driver);
  await createBook(driver, 'Offline Draft');
  const draftId = await evaluate(driver, 'activeBookId');
  await evaluate(driver, '(goHome(), true)');
  await press(await driver.findElement(By.id('google-drive-library-sync')));
  await waitForMessage('Encrypted backups are synced to Google Drive.');
  await waitForOverlayGone(driver);
  assert.ok(driveHas(driveName('Offline Draft', draftId)));

  await t.test('a removal Drive refuses is told as a failure and offered again until it goes through', async () => {
    const copy = driveName('Offline Draft', draftId);
    const refused = 'Cloud backup is disabled for “Offline Draft”, but its Google Drive copy could not be removed: '
      + 'Google Drive deletion could not be completed: ';
    // libcurl sends a request once more when a reused connection drops, so a
    // dropped connection is dropped twice.
    const faults = [
      [{ operation: 'list', status: 500 }, 'Google Drive file listing failed'],
      [{ operation: 'list', kind: 'reset', times: 2 }, 'Recv failure: Connection reset by peer'],
      [{ operation: 'delete', status: 500 }, 'Google Drive deletion failed'],
      [{ operation: 'delete', kind: 'reset', times: 2 }, 'Recv failure: Connection reset by peer'],
    ];
    for (const [fault, reason] of faults) {
      fake.control.fault(fault);
      await press(await cardButton('Remove Offline Draft from Google Drive'));
      await waitForMessage(refused + reason);
      assert.ok(await cardOffers('Remove Offline Draft from Google Drive'), `the removal is offered again after: ${reason}`);
      assert.ok(driveHas(copy), `the copy is still in Drive after: ${reason}`);
    }
    assert.deepEqual((await app.invoke('google_drive_excluded_books', {})).value, [draftId]);

    // Drive answers again: the same button deletes the copy.
    await press(await cardButton('Remove Offline Draft from Google Drive'));
    await waitForMessage('Removed “Offline Draft” from Google Drive. Your local book is unchanged.');
    assert.ok(!driveHas(copy));
    assert.ok(await cardOffers('Add Offline Draft to Google Drive'));
  });

  await t.test('a book that never reached Drive still reads that no copy was found', async () => {
    await createBook(driver, 'Kept Here');
    await evaluate(driver, '(goHome(), true)');
    await press(await cardButton('Remove Kept Here from Google Drive'));
    await waitForMessage('Cloud backup is disabled for “Kept Here”. No Drive copy was found.');
    assert.ok(await cardOffers('Add Kept Here to Google Drive'));
  });
});
