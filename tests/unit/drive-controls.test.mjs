// The Drive controls on the real page scripts: rendering, sign-in and
// disconnect, the automatic-sync timers, the sync lock, conflicts and errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createClock, deferred, loadStudio } from './studio-page.mjs';

const PERMISSION_ERROR = 'Google Drive upload failed: HTTP 403: Request had insufficient authentication scopes.';

function bookRecord(id, title, modifiedAt, text = '') {
  const manuscript = { title, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [{ id: 's-1', type: 'scene', title: 'Scene', content: text }] }] };
  return JSON.stringify({ book: { id, title, manuscript, modifiedAt }, settings: { typography: {}, theme: 'warm-light', macros: [] } });
}

// A page with two books, Alpha (open) and Beta, Drive connected and
// automatic sync on unless told otherwise.
async function drivePage({ handlers = {}, connected = true, autoSync = true } = {}) {
  const clock = createClock();
  const page = await loadStudio({
    clock,
    handlers: {
      save_book: () => null,
      load_books: () => [bookRecord('book-a', 'Alpha', 2), bookRecord('book-b', 'Beta', 1)],
      load_legacy_book: () => null,
      sync_google_drive_book: () => ({ downloaded: 0, conflicts: [] }),
      sync_google_drive: () => ({ downloaded: 0, conflicts: [] }),
      ...handlers,
    },
  });
  page.run(`
    storageConfigured = true;
    googleDriveConnected = ${connected};
    googleDriveAutoSyncEnabled = ${autoSync};
    initializeCustomSelects();
  `);
  await page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
  page.calls.length = 0;
  page.clock = clock;
  page.syncCalls = () => page.calls
    .filter((call) => call.name.startsWith('sync_google_drive') || call.name === 'resolve_google_drive_conflict')
    .map((call) => call.name === 'sync_google_drive' ? 'library' : call.name === 'resolve_google_drive_conflict'
      ? 'resolve ' + call.args.bookId + ' ' + call.args.keep
      : 'book ' + call.args.bookId);
  page.autoStatus = () => page.text('google-drive-auto-sync-status');
  page.message = () => page.text('google-drive-message');
  page.shown = (id) => !page.byId(id).classList.contains('hidden');
  page.save = () => page.run('saveStateToStorage()');
  return page;
}

test('the Drive controls follow connection, storage, the open book, the preference and the messages', async () => {
  const page = await drivePage({ autoSync: false });
  const state = (id) => {
    const element = page.byId(id);
    return {
      disabled: element.disabled,
      tip: element.getAttribute('data-tooltip'),
    };
  };
  const NOT_CONNECTED = 'Connect Google Drive to sync your library';
  const NO_STORAGE = 'Choose a local storage folder before syncing';
  const READY = 'Sync your local library with Google Drive now';
  const cases = [
    {
      name: 'disconnected',
      setup: 'googleDriveConnected = false',
      signIn: ['Sign in with Google', false], disconnect: false, library: [true, NOT_CONNECTED],
      book: [true, NOT_CONNECTED], auto: [false, true, 'Automatic sync is off on this device.'],
      message: 'Connect Google Drive to enable encrypted backups.', account: null,
    },
    {
      name: 'connected without storage, preference on',
      setup: 'storageConfigured = false; googleDriveAutoSyncEnabled = true',
      signIn: ['Google Drive connected', true], disconnect: true, library: [true, NO_STORAGE],
      book: [true, NO_STORAGE], auto: [true, true, 'Automatic sync will resume when Google Drive is available.'],
      message: 'Your library is local. Click “Sync library” whenever you want to exchange changes with Google Drive.',
      account: 'Google Drive connected',
    },
    {
      name: 'connected, e-mail known, preference on',
      setup: "googleDriveAutoSyncEnabled = true; googleDriveAccountEmail = '<b>writer</b>@example.com'",
      signIn: ['Google Drive connected', true], disconnect: true, library: [false, READY],
      book: [false, 'Sync the current book with Google Drive now'],
      auto: [true, false, 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.'],
      message: 'Your library is local. Click “Sync library” whenever you want to exchange changes with Google Drive.',
      account: '<b>writer</b>@example.com',
    },
    {
      name: 'no open book, disconnected',
      setup: 'activeBookId = null; googleDriveConnected = false',
      signIn: ['Sign in with Google', false], disconnect: false, library: [true, NOT_CONNECTED],
      book: [true, 'Open a book to sync it'], auto: [false, true, 'Automatic sync is off on this device.'],
      message: 'Connect Google Drive to enable encrypted backups.', account: null,
    },
    // A message stays in the status line through later renders.
    {
      name: 'open book excluded, with a message',
      setup: "googleDriveExcludedBookIds = new Set(['book-a'])", text: 'Hello',
      signIn: ['Google Drive connected', true], disconnect: true, library: [false, READY],
      book: [true, 'Add this book to Google Drive before syncing it'],
      auto: [false, false, 'Automatic sync is off on this device.'], message: 'Hello', account: 'Google Drive connected',
    },
    {
      name: 'then disconnected, without a message',
      setup: 'googleDriveConnected = false',
      signIn: ['Sign in with Google', false], disconnect: false, library: [true, NOT_CONNECTED],
      book: [true, NOT_CONNECTED], auto: [false, true, 'Automatic sync is off on this device.'],
      message: 'Hello', account: null,
    },
  ];
  for (const entry of cases) {
    page.run(`storageConfigured = true; googleDriveConnected = true; googleDriveAutoSyncEnabled = false;
      googleDriveAccountEmail = ''; googleDriveExcludedBookIds = new Set(); activeBookId = 'book-a';`);
    page.run(entry.setup);
    page.window.__message = entry.text;
    page.run('updateGoogleDriveUI(window.__message)');
    const signIn = page.byId('google-drive-sign-in');
    assert.deepEqual([signIn.textContent, signIn.disabled], entry.signIn, entry.name);
    assert.equal(page.shown('google-drive-disconnect'), entry.disconnect, entry.name);
    assert.deepEqual([page.byId('google-drive-sync').disabled, page.byId('google-drive-sync').getAttribute('data-tooltip')], entry.library, entry.name);
    assert.deepEqual(Object.values(state('google-drive-library-sync')), entry.library, entry.name);
    assert.deepEqual(Object.values(state('google-drive-current-book-sync')), entry.book, entry.name);
    const auto = page.byId('google-drive-auto-sync');
    assert.deepEqual([auto.checked, auto.disabled, page.autoStatus()], entry.auto, entry.name);
    assert.equal(page.message(), entry.message, entry.name);
    assert.equal(page.shown('google-drive-account'), entry.account !== null, entry.name);
    if (entry.account !== null) {
      assert.equal(page.text('google-drive-account'), entry.account);
      assert.equal(page.byId('google-drive-account').querySelector('b'), null, 'the e-mail is text');
    }
    assert.equal(page.shown('google-drive-reconnect-notice'), false);
  }

  // The reconnect flag shows the notice and changes the disconnect tooltip.
  page.run(`googleDriveConnected = true; showGoogleDriveSyncError(${JSON.stringify(PERMISSION_ERROR)})`);
  assert.equal(page.shown('google-drive-reconnect-notice'), true);
  assert.equal(page.byId('google-drive-disconnect').getAttribute('data-tooltip'), 'Disconnect, then sign in again to refresh Google Drive permissions');
  // Rendering never calls the native side.
  assert.deepEqual(page.calls, []);
  assert.deepEqual(page.errors, []);
});

test('automatic sync waits 10 s after the last save, for the last book saved only', async () => {
  const page = await drivePage();
  const { clock } = page;
  await page.save();
  assert.equal(page.autoStatus(), '“Alpha” will sync after 10 seconds of inactivity.');
  await clock.advance(5000);
  await page.save();
  await clock.advance(9900);
  assert.deepEqual(page.syncCalls(), []);
  await clock.advance(200);
  assert.deepEqual(page.syncCalls(), ['book book-a']);
  assert.equal(page.autoStatus(), '“Alpha” is synced to Google Drive.');
  await clock.advance(60000);
  assert.deepEqual(page.syncCalls(), ['book book-a'], 'one sync for two saves');

  // A then B within the wait: only B.
  page.calls.length = 0;
  page.run("queueAutomaticGoogleDriveBookSync('book-a')");
  await clock.advance(3000);
  page.run("queueAutomaticGoogleDriveBookSync('book-b')");
  assert.equal(page.autoStatus(), '“Beta” will sync after 10 seconds of inactivity.');
  await clock.advance(20000);
  assert.deepEqual(page.syncCalls(), ['book book-b']);

  // Excluded, unknown and switched off: nothing runs.
  page.calls.length = 0;
  page.run("googleDriveExcludedBookIds = new Set(['book-a']); queueAutomaticGoogleDriveBookSync('book-a'); queueAutomaticGoogleDriveBookSync(null)");
  assert.deepEqual(clock.pending(), []);
  page.run("googleDriveExcludedBookIds = new Set(); queueAutomaticGoogleDriveBookSync('book-a')");
  page.handlers.set_google_drive_auto_sync = () => null;
  await page.run('setGoogleDriveAutoSync(false)');
  assert.equal(page.autoStatus(), 'Automatic sync is off on this device.');
  await clock.advance(20000);
  assert.deepEqual(page.syncCalls(), []);
  assert.deepEqual(JSON.parse(JSON.stringify(page.calls.at(-1))), { name: 'set_google_drive_auto_sync', args: { enabled: false } });

  // A book removed from the library before its timer fires is skipped.
  await page.run('setGoogleDriveAutoSync(true)');
  page.run("queueAutomaticGoogleDriveBookSync('book-b'); books = books.filter((book) => book.id !== 'book-b')");
  await clock.advance(10000);
  assert.deepEqual(page.syncCalls(), []);
  assert.deepEqual(page.errors, []);
});

test('a conflict pauses the book without a dialog until a manual sync resolves it', async () => {
  let conflict = true;
  const page = await drivePage({
    handlers: {
      sync_google_drive_book: ({ bookId }) => ({ downloaded: 0, conflicts: conflict ? [{ book_id: bookId, title: 'Alpha' }] : [] }),
      resolve_google_drive_conflict: () => null,
    },
  });
  const { clock } = page;
  await page.save();
  await clock.advance(10000);
  assert.equal(page.autoStatus(), 'Sync paused for “Alpha”: it changed in both places. Use Sync current book to resolve it.');
  assert.equal(page.shown('drive-conflict-modal'), false);
  await page.save();
  assert.deepEqual(clock.pending(), [], 'later saves queue nothing');

  const sync = page.run('syncCurrentBook()');
  await clock.settle();
  assert.equal(page.shown('drive-conflict-modal'), true);
  assert.equal(page.text('drive-conflict-message'), '“Alpha” changed both here and in Google Drive. The version you choose will replace the other copy.');
  assert.equal(page.document.activeElement, page.byId('drive-conflict-local'));
  conflict = false;
  page.byId('drive-conflict-remote').click();
  await sync;
  assert.equal(page.shown('drive-conflict-modal'), false);
  assert.equal(page.message(), 'Choose the version to keep for this book.');
  assert.deepEqual(page.syncCalls(), ['book book-a', 'book book-a', 'resolve book-a remote']);
  assert.equal(page.byId('app-loading').style.display, 'none');

  await page.save();
  assert.deepEqual(clock.pending(), [10000], 'the book syncs automatically again');
  assert.deepEqual(page.errors, []);
});

test('a later manual sync that finds the book in step ends its pause; a failed one does not', async (t) => {
  const cases = [
    { name: 'a library sync', run: 'syncGoogleDrive()', resumes: true },
    { name: 'a one-book sync', run: 'syncCurrentBook()', resumes: true },
    { name: 'a failed one-book sync', run: 'syncCurrentBook()', fails: true, resumes: false },
  ];
  for (const entry of cases) {
    await t.test(entry.name, async () => {
      let conflict = true;
      const answer = ({ bookId }) => {
        if (entry.fails && !conflict) throw 'Google Drive download failed: HTTP 500';
        return { downloaded: 0, conflicts: conflict ? [{ book_id: bookId ?? 'book-a', title: 'Alpha' }] : [] };
      };
      const page = await drivePage({ handlers: { sync_google_drive_book: answer, sync_google_drive: answer } });
      const { clock } = page;
      await page.save();
      await clock.advance(10000);
      assert.equal(page.autoStatus(), 'Sync paused for “Alpha”: it changed in both places. Use Sync current book to resolve it.');
      // The other copy was settled elsewhere: the manual sync meets no conflict.
      conflict = false;
      await page.run(entry.run);
      assert.equal(page.shown('drive-conflict-modal'), false);
      await page.save();
      assert.deepEqual(clock.pending(), entry.resumes ? [10000] : []);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('a sync requested while another runs waits for it and then sends its own', async () => {
  const replies = [];
  const reply = () => {
    const gate = deferred();
    replies.push(gate);
    return gate.promise;
  };
  const page = await drivePage({ handlers: { sync_google_drive_book: reply, sync_google_drive: reply } });
  const { clock } = page;

  // "Sync library" during an automatic sync of Alpha.
  page.run("queueAutomaticGoogleDriveBookSync('book-a')");
  await clock.advance(10000);
  assert.deepEqual(page.syncCalls(), ['book book-a']);
  assert.equal(page.autoStatus(), 'Syncing “Alpha”…');
  const library = page.run('syncGoogleDrive()');
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-a'], 'one command in flight');
  assert.equal(page.text('app-loading-text'), 'Syncing encrypted backups…');
  replies[0].resolve({ downloaded: 0, conflicts: [{ book_id: 'book-a', title: 'Alpha' }] });
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-a', 'library']);
  assert.notEqual(page.message(), 'Encrypted backups are synced to Google Drive.', 'the automatic result is not the library’s');
  assert.equal(page.byId('app-loading').style.display, 'flex');
  assert.equal(page.shown('drive-conflict-modal'), false);
  assert.equal(page.autoStatus(), 'Sync paused for “Alpha”: it changed in both places. Use Sync current book to resolve it.');
  replies[1].resolve({ downloaded: 0, conflicts: [] });
  await library;
  assert.equal(page.message(), 'Encrypted backups are synced to Google Drive.');

  // Beta's automatic sync while Alpha's runs: Beta gets its own sync and is
  // not paused by Alpha's conflict; a save of Alpha meanwhile syncs again.
  page.calls.length = 0;
  page.run("queueAutomaticGoogleDriveBookSync('book-b')");
  await clock.advance(10000);
  page.run("queueAutomaticGoogleDriveBookSync('book-b')");
  await clock.advance(10000);
  assert.deepEqual(page.syncCalls(), ['book book-b'], 'the second waits');
  replies[2].resolve({ downloaded: 0, conflicts: [] });
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-b', 'book book-b'], 'a save the first sync never read is synced too');
  replies[3].reject('Google Drive book sync failed: HTTP 500');
  await clock.settle();
  assert.equal(page.autoStatus(), '“Beta” is waiting to sync: Google Drive book sync failed: HTTP 500');
  assert.equal(page.run('googleDriveConnected'), true);

  // Two waiters behind one running sync each send their own, one at a time.
  page.calls.length = 0;
  page.run("queueAutomaticGoogleDriveBookSync('book-b')");
  await clock.advance(10000);
  const first = page.run("syncGoogleDriveWithLock(nativeBridge.invoke, 'book-a')");
  const second = page.run('syncGoogleDriveWithLock(nativeBridge.invoke)');
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-b']);
  replies[4].resolve({ downloaded: 0, conflicts: [{ book_id: 'book-b', title: 'Beta' }] });
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-b', 'book book-a']);
  replies[5].resolve({ downloaded: 1, conflicts: [] });
  await clock.settle();
  assert.deepEqual(page.syncCalls(), ['book book-b', 'book book-a', 'library']);
  replies[6].resolve({ downloaded: 2, conflicts: [] });
  assert.deepEqual(await first, { downloaded: 1, conflicts: [] });
  assert.deepEqual(await second, { downloaded: 2, conflicts: [] });
  assert.deepEqual(page.errors, []);
});

test('library sync saves first, reloads after downloads and asks conflict by conflict', async () => {
  const conflicts = [
    { book_id: 'book-a', title: 'Alpha' },
    { book_id: 'book-b', title: 'Beta' },
    { book_id: 'book-c', title: '<i>Gamma</i>' },
  ];
  let resolveFails = false;
  const page = await drivePage({
    handlers: {
      sync_google_drive: () => ({ downloaded: 1, conflicts }),
      resolve_google_drive_conflict: () => { if (resolveFails) throw 'Google Drive conflict worker failed: boom'; return null; },
      load_books: () => [bookRecord('book-a', 'Alpha', 2), bookRecord('book-b', 'Beta', 1), bookRecord('book-c', '<i>Gamma</i>', 3)],
    },
  });
  const { clock } = page;
  const sync = page.run('syncGoogleDrive()');
  await clock.settle();
  assert.deepEqual(page.callNames().slice(0, 3), ['save_book', 'sync_google_drive', 'load_books']);
  assert.deepEqual(clock.pending(), [], 'the save’s automatic sync is cancelled');
  assert.equal(page.run('books.length'), 3);
  const asked = [];
  for (const choice of ['local', 'remote', 'local']) {
    assert.equal(page.shown('drive-conflict-modal'), true);
    asked.push(page.text('drive-conflict-message'));
    page.byId(choice === 'local' ? 'drive-conflict-local' : 'drive-conflict-remote').click();
    await clock.settle();
  }
  await sync;
  assert.deepEqual(asked.map((text) => text.split('”')[0]), ['“Alpha', '“Beta', '“<i>Gamma</i>']);
  assert.equal(page.byId('drive-conflict-message').querySelector('i'), null);
  assert.deepEqual(page.syncCalls(), ['library', 'resolve book-a local', 'resolve book-b remote', 'resolve book-c local']);
  assert.equal(page.message(), 'Choose the version to keep for each conflicting book.');
  assert.equal(page.byId('app-loading').style.display, 'none');

  // A failed resolution stops the loop and is shown.
  page.calls.length = 0;
  resolveFails = true;
  const failing = page.run('syncGoogleDrive()');
  await clock.settle();
  page.byId('drive-conflict-local').click();
  await failing;
  assert.deepEqual(page.syncCalls(), ['library', 'resolve book-a local']);
  assert.equal(page.shown('drive-conflict-modal'), false);
  assert.equal(page.message(), 'Google Drive sync failed: Google Drive conflict worker failed: boom');

  // A failed save stops the sync before any Drive call.
  page.calls.length = 0;
  page.handlers.save_book = () => { throw 'disk full'; };
  await page.run('syncGoogleDrive()');
  assert.deepEqual(page.syncCalls(), []);
  assert.equal(page.message(), 'Google Drive sync failed: Error: Could not save the active book before syncing.');
  assert.equal(page.byId('app-loading').style.display, 'none');
  assert.deepEqual(page.errors, []);
});

test('Drive errors: the permission pattern, the disconnected text and the rest', async () => {
  const page = await drivePage();
  const cases = [
    ['Google Drive upload failed: HTTP 403\n{"message": "REQUEST HAD INSUFFICIENT AUTHENTICATION SCOPES."}', 'permission'],
    ['http 403: insufficient authentication scopes', 'permission'],
    [PERMISSION_ERROR, 'permission'],
    ['insufficient authentication scopes, then HTTP 403', 'other'],
    ['HTTP 401: insufficient authentication scopes', 'other'],
    ['HTTP 403: The user does not have sufficient permissions', 'other'],
    ['Google Drive is not connected. Sign in with Google first.', 'disconnected'],
    ['google drive is not connected', 'other'],
  ];
  for (const [error, kind] of cases) {
    page.run("googleDriveConnected = true; closeGoogleDrivePermissionModal(); switchMainView('editor')");
    page.window.__error = error;
    page.run('showGoogleDriveSyncError(window.__error)');
    const permission = page.shown('google-drive-permission-modal');
    assert.equal(permission, kind === 'permission', error);
    assert.equal(page.run('googleDriveConnected'), kind !== 'disconnected', error);
    if (kind === 'permission') {
      assert.equal(page.message(), 'Google Drive permission is missing. Click “Disconnect,” then sign in again and select the checkbox allowing Quorvel to see, create, and delete its own configuration data in Google Drive.');
      assert.ok(page.shown('view-settings'));
      assert.ok(page.shown('settings-sync-panel'));
      assert.equal(page.document.activeElement, page.byId('google-drive-permission-modal-close'));
    } else {
      assert.equal(page.message(), (kind === 'disconnected' ? 'Google Drive connection is unavailable: ' : 'Google Drive sync failed: ') + error);
    }
  }
  page.run("showGoogleDriveSyncError(new TypeError('bad'))");
  assert.equal(page.message(), 'Google Drive sync failed: TypeError: bad');

  // An automatic sync refused for permission raises the prompt as well.
  page.run("closeGoogleDrivePermissionModal(); googleDriveConnected = true");
  page.handlers.sync_google_drive_book = () => { throw PERMISSION_ERROR; };
  page.run("queueAutomaticGoogleDriveBookSync('book-a')");
  await page.clock.advance(10000);
  assert.equal(page.autoStatus(), '“Alpha” is waiting to sync: ' + PERMISSION_ERROR);
  assert.ok(page.shown('google-drive-permission-modal'));
  page.run('closeGoogleDrivePermissionModal()');
  assert.ok(!page.shown('google-drive-permission-modal'));
  assert.deepEqual(page.errors, []);
});

test('sign-in, the switch and disconnect report in their own words', async () => {
  let signInError = null;
  let switchError = null;
  let disconnectReply = 'Google Drive disconnected.';
  const page = await drivePage({
    connected: false,
    autoSync: false,
    handlers: {
      sign_in_google_drive: () => { if (signInError) throw signInError; return true; },
      google_drive_account_email: () => 'writer@example.com',
      google_drive_excluded_books: () => ['book-b'],
      set_google_drive_auto_sync: () => { if (switchError) throw switchError; return null; },
      disconnect_google_drive: () => disconnectReply,
    },
  });
  const overlay = () => page.byId('app-loading').style.display;

  signInError = 'Google sign-in validation failed';
  const failed = page.run('signInGoogleDrive()');
  assert.equal(overlay(), 'flex');
  assert.equal(page.text('app-loading-text'), 'Connecting Google Drive…');
  assert.ok(page.message().startsWith('Opening Google sign-in in your browser…'));
  assert.deepEqual(page.callNames(), [], 'the overlay gets a frame first');
  await failed;
  assert.equal(page.message(), 'Google Drive sign-in failed: Google sign-in validation failed');
  assert.equal(page.run('googleDriveConnected'), false);
  assert.equal(overlay(), 'none');

  signInError = null;
  page.run(`showGoogleDriveSyncError(${JSON.stringify(PERMISSION_ERROR)})`);
  await page.run('signInGoogleDrive()');
  assert.equal(page.message(), 'Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.');
  assert.equal(page.text('google-drive-account'), 'writer@example.com');
  assert.deepEqual(page.value('[...googleDriveExcludedBookIds]'), ['book-b']);
  assert.ok(!page.shown('google-drive-permission-modal'));
  assert.ok(!page.shown('google-drive-reconnect-notice'));
  assert.equal(overlay(), 'none');

  // A refused switch keeps its error under the box until the switch is used again.
  switchError = 'Could not write the sync state';
  await page.run('setGoogleDriveAutoSync(true)');
  assert.equal(page.byId('google-drive-auto-sync').checked, false);
  assert.equal(page.autoStatus(), 'Could not update automatic sync: Could not write the sync state');
  page.run('updateGoogleDriveUI()');
  assert.equal(page.autoStatus(), 'Could not update automatic sync: Could not write the sync state');
  switchError = null;
  await page.run('setGoogleDriveAutoSync(true)');
  assert.equal(page.autoStatus(), 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.');
  switchError = 'still refused';
  await page.run('setGoogleDriveAutoSync(false)');
  assert.equal(page.byId('google-drive-auto-sync').checked, true);
  assert.equal(page.autoStatus(), 'Could not update automatic sync: still refused');

  // Disconnect: the native text, or after a permission error the page's
  // sentence and any longer native text.
  const reconnectSentence = 'Google Drive is disconnected. Sign in again, then select the configuration-data permission checkbox in Google’s consent screen.';
  const revocationFailed = 'Google Drive disconnected from Quorvel. Google could not be notified, so you may also revoke Quorvel in your Google Account permissions.';
  for (const [reconnect, reply, expected] of [
    [false, 'Google Drive disconnected.', 'Google Drive disconnected.'],
    [false, revocationFailed, revocationFailed],
    [true, 'Google Drive disconnected.', reconnectSentence],
    [true, revocationFailed, reconnectSentence + ' ' + revocationFailed],
  ]) {
    await page.run('signInGoogleDrive()');
    if (reconnect) page.run(`showGoogleDriveSyncError(${JSON.stringify(PERMISSION_ERROR)}); closeGoogleDrivePermissionModal()`);
    disconnectReply = reply;
    await page.run('disconnectGoogleDrive()');
    assert.equal(page.message(), expected);
    assert.equal(page.run('googleDriveConnected'), false);
    assert.equal(page.run('googleDriveAccountEmail'), '');
    assert.equal(page.shown('google-drive-reconnect-notice'), reconnect);
  }
  await page.run('signInGoogleDrive()');
  page.handlers.disconnect_google_drive = () => { throw 'Could not remove the token file'; };
  await page.run('disconnectGoogleDrive()');
  assert.equal(page.message(), 'Could not disconnect Google Drive: Could not remove the token file');
  assert.equal(page.run('googleDriveConnected'), true);
  assert.equal(overlay(), 'none');
  assert.deepEqual(page.errors, []);
});

test('the library cards add and remove books through the Drive status line', async () => {
  let removal = () => true;
  let addition = () => null;
  let excludedOnDisk = [];
  const page = await drivePage({
    handlers: {
      remove_google_drive_book: (args) => removal(args),
      add_google_drive_book: (args) => addition(args),
      google_drive_excluded_books: () => excludedOnDisk,
    },
  });
  const card = (label) => page.document.querySelector(`#book-library-grid button[aria-label="${label}"]`);
  page.run('goHome()');
  const listingFailed = 'Google Drive deletion could not be completed: Google Drive file listing failed';
  const cases = [
    { reply: () => true, message: 'Removed “Alpha” from Google Drive. Your local book is unchanged.', offers: 'Add' },
    { reply: () => false, message: 'Cloud backup is disabled for “Alpha”. No Drive copy was found.', offers: 'Add' },
    // Drive did not answer: the copy may still be there, so the card offers the removal again.
    { reply: () => { throw listingFailed; }, offers: 'Remove',
      message: 'Cloud backup is disabled for “Alpha”, but its Google Drive copy could not be removed: ' + listingFailed },
    { reply: () => true, message: 'Removed “Alpha” from Google Drive. Your local book is unchanged.', offers: 'Add', again: true },
    { reply: () => { throw 'Google Drive deletion worker failed: cancelled'; }, offers: 'Remove',
      message: 'Cloud backup is disabled for “Alpha”, but its Google Drive copy could not be removed: Google Drive deletion worker failed: cancelled' },
    // Nothing was recorded: the book stays in Drive backup, and nothing promises a retry.
    { reply: () => { throw 'Could not write the sync state'; }, offers: 'Remove', fresh: true,
      message: 'Cloud backup could not be disabled for “Alpha”: Could not write the sync state' },
  ];
  for (const entry of cases) {
    if (entry.fresh) page.run('googleDriveExcludedBookIds = new Set(); renderBookLibrary()');
    if (!entry.again) page.run('googleDriveExcludedBookIds.delete("book-a"); renderBookLibrary()');
    removal = entry.reply;
    card('Remove Alpha from Google Drive').click();
    assert.equal(page.message(), 'Cloud backup is disabled for “Alpha”.', 'told before the native call');
    await page.clock.settle();
    assert.equal(page.message(), entry.message);
    assert.ok(card(entry.offers === 'Add' ? 'Add Alpha to Google Drive' : 'Remove Alpha from Google Drive'),
      `the card offers ${entry.offers === 'Add' ? 'adding' : 'the removal'} after: ${entry.message}`);
    assert.equal(page.run('googleDriveExcludedBookIds.has("book-a")'), !entry.fresh, entry.message);
  }
  assert.ok(!page.message().includes('retried'));

  // Offline: the removal is refused for the connection, which the controls then show.
  page.run('googleDriveExcludedBookIds.delete("book-a"); renderBookLibrary()');
  removal = () => { throw 'Google Drive deletion could not be completed: Google Drive is not connected'; };
  card('Remove Alpha from Google Drive').click();
  await page.clock.settle();
  assert.equal(page.run('googleDriveConnected'), false);
  assert.equal(card('Remove Alpha from Google Drive').disabled, false, 'the removal can be tried again');
  page.run('googleDriveConnected = true; renderBookLibrary()');

  removal = () => true;
  card('Remove Alpha from Google Drive').click();
  await page.clock.settle();
  card('Add Alpha to Google Drive').click();
  await page.clock.settle();
  assert.equal(page.message(), 'Added “Alpha” to Google Drive. It will be included in future library syncs.');
  assert.ok(card('Remove Alpha from Google Drive'));
  assert.equal(page.byId('app-loading').style.display, 'none');

  page.run("googleDriveExcludedBookIds = new Set(['book-a']); renderBookLibrary()");
  addition = () => { throw 'Google Drive is not connected. Sign in first.'; };
  card('Add Alpha to Google Drive').click();
  await page.clock.settle();
  assert.equal(page.message(), 'Google Drive connection is unavailable: Google Drive is not connected. Sign in first.');
  assert.equal(card('Add Alpha to Google Drive').disabled, true, 'disconnected: adding waits for a connection');
  assert.deepEqual(page.errors, []);
});

test('a Drive outcome is shown where the writer is, and the Sync tab keeps it', async () => {
  let libraryReply = () => { throw 'Google Drive file listing failed'; };
  const page = await drivePage({ handlers: { sync_google_drive: () => libraryReply() } });
  const notice = () => (page.shown('google-drive-notice') ? page.text('google-drive-notice-text') : null);
  const act = (type, target = page.byId('home-search')) => target.dispatchEvent(new page.window.Event(type, { bubbles: true }));
  const failed = 'Google Drive sync failed: Google Drive file listing failed';

  // From the library: the failure stays over it while the writer goes on.
  page.run('goHome()');
  const focused = page.document.activeElement;
  await page.run('syncGoogleDrive()');
  assert.equal(notice(), failed);
  assert.equal(page.byId('google-drive-notice').getAttribute('role'), 'status');
  assert.equal(page.document.activeElement, focused, 'the notice takes no focus');
  act('click');
  act('keydown');
  assert.equal(notice(), failed, 'a failure waits to be dismissed');
  // The Sync tab shows the same failure, and the notice is not shown twice.
  page.run("settingsCategory = 'sync'; openSettings()");
  assert.equal(page.message(), failed);
  page.run('closeSettings()');
  assert.equal(notice(), failed);
  // The page's inline handlers are not run here: the button's own is.
  page.run(page.byId('google-drive-notice').querySelector('button[aria-label="Dismiss Google Drive message"]').getAttribute('onclick'));
  assert.equal(notice(), null);

  // From the workspace: a success is told too, and goes at the writer's next action.
  page.run("openBook('book-a')");
  await page.clock.settle();
  await page.run('syncCurrentBook()');
  assert.equal(notice(), 'This book is synced to Google Drive.');
  act('click', page.byId('google-drive-notice'));
  assert.equal(notice(), 'This book is synced to Google Drive.', 'a press on the notice itself is not another action');
  act('keydown', page.byId('primary-editor'));
  assert.equal(notice(), null);

  // An outcome told in the Sync tab is not told again on leaving it.
  libraryReply = () => ({ downloaded: 0, conflicts: [] });
  page.run("settingsCategory = 'sync'; openSettings()");
  await page.run('syncGoogleDrive()');
  assert.equal(page.message(), 'Encrypted backups are synced to Google Drive.');
  page.run('closeSettings()');
  assert.equal(notice(), null);
  assert.deepEqual(page.errors, []);
});

test('automatic syncs tell only what needs the writer: a failure once, a pause, and the end of a failure', async () => {
  let reply = () => ({ downloaded: 0, conflicts: [] });
  const page = await drivePage({ handlers: { sync_google_drive_book: () => reply() } });
  const { clock } = page;
  const notice = () => (page.shown('google-drive-notice') ? page.text('google-drive-notice-text') : null);
  const dismiss = () => page.run(page.byId('google-drive-notice').querySelector('button[aria-label="Dismiss Google Drive message"]').getAttribute('onclick'));
  const autoSync = async () => { await page.save(); await clock.advance(10000); };

  await page.save();
  assert.equal(notice(), null, 'the wait is not told');
  await clock.advance(10000);
  assert.equal(page.autoStatus(), '“Alpha” is synced to Google Drive.');
  assert.equal(notice(), null, 'a routine sync is not told');

  const waiting = '“Alpha” is waiting to sync: Google Drive file lookup failed (HTTP 503)';
  reply = () => { throw 'Google Drive file lookup failed (HTTP 503)'; };
  await autoSync();
  assert.equal(notice(), waiting);
  dismiss();
  await autoSync();
  assert.equal(notice(), null, 'the same failure is told once');
  reply = () => ({ downloaded: 0, conflicts: [] });
  await autoSync();
  assert.equal(notice(), null);
  reply = () => { throw 'Google Drive file lookup failed (HTTP 503)'; };
  await autoSync();
  assert.equal(notice(), waiting, 'told again after a sync went through');
  reply = () => ({ downloaded: 0, conflicts: [] });
  await autoSync();
  assert.equal(notice(), '“Alpha” is synced to Google Drive.', 'a failure on screen gives way to the sync that went through');

  reply = () => ({ downloaded: 0, conflicts: [{ book_id: 'book-a', title: 'Alpha' }] });
  await autoSync();
  assert.equal(notice(), 'Sync paused for “Alpha”: it changed in both places. Use Sync current book to resolve it.');
  assert.equal(page.shown('drive-conflict-modal'), false);
  assert.deepEqual(page.errors, []);
});
