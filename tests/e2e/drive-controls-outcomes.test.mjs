// What the writer is told of Drive actions that end well or badly, through the
// real program against the fake Google: a removal Drive refuses, syncs started
// from the library and the workspace, and automatic syncs while typing. An
// outcome is seen where the writer is, and the Sync tab keeps it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launchApp, removeDirs, makeDirs } from './harness.mjs';
import {
  CONTRAST, createBook, evaluate, fakeGoogleEnvironment, waitForLibrary, waitForOverlayGone, waitForSaved,
} from './helpers.mjs';

const driveName = (title, id) => `${title}-${id}.qbk`;

test('Drive outcomes against the fake Google', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const { fake, env } = await fakeGoogleEnvironment(t, dirs.base);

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
  const press = async (element) => {
    await driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest' })`, element);
    await driver.actions().move({ origin: element }).click().perform();
  };
  const cardButton = (label) => driver.findElement(By.css(`#book-library-grid button[aria-label="${label}"]`));
  const cardOffers = (label) => evaluate(driver,
    `Boolean(document.querySelector('#book-library-grid button[aria-label="${label}"]:not(:disabled)'))`);
  const driveHas = (name) => fake.control.files().some((file) => file.name === name);
  // The notice's text when the writer can see it: displayed, inside the
  // window and not under anything else at its centre; else null.
  const noticeSeen = () => evaluate(driver, `(() => {
    const notice = document.getElementById('google-drive-notice');
    const text = document.getElementById('google-drive-notice-text');
    if (!notice || getComputedStyle(notice).display === 'none') return null;
    const box = text.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || box.left < 0 || box.top < 0
      || box.right > innerWidth || box.bottom > innerHeight) return null;
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return top && notice.contains(top) ? text.textContent : null;
  })()`);
  const waitToSee = async (expected, ms = 20000) => {
    await driver.wait(async () => (await noticeSeen()) === expected, ms, `the writer is not shown ${expected}`)
      .catch(async (error) => { throw new Error(`${error.message}; the notice shows ${await noticeSeen()}`); });
  };
  const dismiss = async () => press(await driver.findElement(By.css('#google-drive-notice button[aria-label="Dismiss Google Drive message"]')));
  // Settings → Sync through its buttons, then back.
  const syncTabMessage = async (settingsButton) => {
    await press(await driver.findElement(By.css(settingsButton)));
    await press(await driver.findElement(By.id('settings-sync-tab')));
    const shown = await message();
    assert.equal(await noticeSeen(), null, 'the Sync tab has the text; the notice is not shown over it');
    await press(await driver.findElement(By.css('button[aria-label="Close settings"]')));
    return shown;
  };
  const rectOf = (selector) => evaluate(driver, `(() => {
    const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  })()`);
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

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
      await waitToSee(refused + reason);
      assert.ok(await cardOffers('Remove Offline Draft from Google Drive'), `the removal is offered again after: ${reason}`);
      assert.ok(driveHas(copy), `the copy is still in Drive after: ${reason}`);
    }
    assert.deepEqual((await app.invoke('google_drive_excluded_books', {})).value, [draftId]);
    assert.equal(await syncTabMessage('button[aria-label="Open settings"]'), refused + 'Recv failure: Connection reset by peer');
    await waitToSee(refused + 'Recv failure: Connection reset by peer');

    // Drive answers again: the same button deletes the copy.
    await press(await cardButton('Remove Offline Draft from Google Drive'));
    await waitForMessage('Removed “Offline Draft” from Google Drive. Your local book is unchanged.');
    await waitToSee('Removed “Offline Draft” from Google Drive. Your local book is unchanged.');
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

  await t.test('"Sync library" from the library: a failure is seen there and kept in the Sync tab; a success tells only that', async () => {
    const failed = 'Google Drive sync failed: Google Drive file listing failed';
    fake.control.fault({ operation: 'list', status: 500 });
    await press(await driver.findElement(By.id('google-drive-library-sync')));
    await waitForOverlayGone(driver, 20000);
    await waitToSee(failed);
    await app.screenshot('drive-notice-library-failure.png');
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-notice').getAttribute('role')`), 'status');
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-notice').contains(document.activeElement)`), false);
    // A click elsewhere leaves a failure in place.
    await press(await driver.findElement(By.id('home-search')));
    await waitToSee(failed);
    assert.equal(await syncTabMessage('button[aria-label="Open settings"]'), failed);
    await waitToSee(failed);
    await dismiss();
    assert.equal(await noticeSeen(), null);

    await press(await driver.findElement(By.id('google-drive-library-sync')));
    await waitForOverlayGone(driver, 20000);
    await waitToSee('Encrypted backups are synced to Google Drive.');
    assert.equal(await evaluate(driver, `document.getElementById('google-drive-notice').dataset.kind`), 'outcome');
    // The writer's next action ends a notice that reports no failure.
    await press(await driver.findElement(By.id('home-search')));
    assert.equal(await noticeSeen(), null);
  });

  await t.test('"Sync current book" in the compact workspace: the failure is seen, covers nothing and reads well in every theme', async () => {
    await driver.manage().window().setRect({ width: 700, height: 860 });
    await createBook(driver, 'Workspace Book');
    await press(await driver.findElement(By.css('button[aria-label="Add document to selected folder"]')));
    await driver.wait(async () => evaluate(driver, `getSceneItems().length === 1`), 5000, 'no document');
    const failed = 'Google Drive sync failed: Google Drive file listing failed';
    fake.control.fault({ operation: 'list', status: 500 });
    await press(await driver.findElement(By.id('google-drive-current-book-sync')));
    await waitForOverlayGone(driver, 20000);
    await waitToSee(failed);
    const notice = await rectOf('#google-drive-notice');
    for (const selector of ['#top-nav', '#primary-editor-canvas', '.editor-toolbar', '#primary-title-input']) {
      assert.ok(!overlaps(notice, await rectOf(selector)), `the notice covers ${selector}`);
    }
    await app.screenshot('drive-notice-700-failure.png');
    assert.equal(await syncTabMessage('#top-nav button[aria-label="Settings"]'), failed);
    await waitToSee(failed);

    await driver.executeScript(CONTRAST);
    const theme = await evaluate(driver, 'getCurrentTheme()');
    const failures = [];
    for (const name of await evaluate(driver, 'THEME_NAMES')) {
      await evaluate(driver, `(setTheme(${JSON.stringify(name)}, false), true)`);
      for (const failure of [true, false]) {
        await evaluate(driver, `(updateGoogleDriveUI('Checking the colours of the notice', { failure: ${failure} }), true)`);
        await driver.sleep(250); // the colours fade over 200 ms
        const ratios = await evaluate(driver, `(() => {
          const notice = document.getElementById('google-drive-notice');
          const icon = [...notice.querySelectorAll('.google-drive-notice-icon')].find((svg) => getComputedStyle(svg).display !== 'none');
          return {
            text: contrastOf(document.getElementById('google-drive-notice-text')),
            icon: contrastOf(notice, icon),
            close: contrastOf(notice, notice.querySelector('button svg')),
          };
        })()`);
        const kind = failure ? 'failure' : 'outcome';
        if (!(ratios.text >= 4.5)) failures.push(`${name} ${kind} text: ${ratios.text}`);
        if (!(ratios.icon >= 3)) failures.push(`${name} ${kind} icon: ${ratios.icon}`);
        if (!(ratios.close >= 3)) failures.push(`${name} ${kind} close: ${ratios.close}`);
      }
    }
    await evaluate(driver, `(setTheme(${JSON.stringify(theme)}, false), true)`);
    assert.deepEqual(failures, []);
    await dismiss();
    await driver.manage().window().setRect({ width: 1280, height: 860 });
  });

  await t.test('automatic sync while typing: a failure is told once, without taking the focus; the waits are not told', async () => {
    await evaluate(driver, `(settingsCategory = 'sync', openSettings(), true)`);
    await press(await driver.findElement(By.id('google-drive-auto-sync')));
    await driver.wait(async () => evaluate(driver, 'googleDriveAutoSyncEnabled'), 5000);
    await press(await driver.findElement(By.css('button[aria-label="Close settings"]')));
    const editor = await driver.findElement(By.id('primary-editor'));
    await editor.click();
    await driver.actions().sendKeys(' First words').perform();
    await waitForSaved(driver);
    assert.equal(await noticeSeen(), null, 'the wait before a sync is not told');
    await driver.wait(async () => (await evaluate(driver, `document.getElementById('google-drive-auto-sync-status').textContent`))
      === '“Workspace Book” is synced to Google Drive.', 20000, 'no automatic sync');
    assert.equal(await noticeSeen(), null, 'a routine sync is not told');

    const waiting = '“Workspace Book” is waiting to sync: Google Drive file listing failed';
    fake.control.fault({ operation: 'list', status: 500, times: 2 });
    const mark = fake.log.length;
    await driver.actions().sendKeys(' more').perform();
    await waitToSee(waiting);
    assert.equal(await evaluate(driver, `document.activeElement.id`), 'primary-editor');
    await driver.actions().sendKeys(' and more', Key.ENTER, 'Next line').perform();
    await waitForSaved(driver);
    assert.ok((await evaluate(driver, `document.getElementById('primary-editor').innerText`)).includes('Next line'));
    assert.ok(!overlaps(await rectOf('#google-drive-notice'), await rectOf('#primary-editor-canvas')));
    await dismiss();
    // The second failure is the same: the writer has been told.
    await driver.wait(async () => fake.log.slice(mark).filter((entry) => entry.operation === 'list' && entry.status === 500).length === 2,
      20000, 'no second automatic sync');
    await driver.sleep(300);
    assert.equal(await noticeSeen(), null);
  });
});
