// Google Drive controls: sign-in and disconnect, the Sync tab, the manual and
// automatic syncs with their one-at-a-time lock, the conflict chooser, the
// display of Drive errors and the notice that brings Drive outcomes to the
// library and the workspace.
(() => {
  'use strict';

  const GOOGLE_DRIVE_AUTO_SYNC_DELAY_MS = 10000;

  const CONTROL_IDS = [
    'google-drive-sign-in', 'google-drive-disconnect', 'google-drive-sync', 'google-drive-library-sync',
    'google-drive-current-book-sync', 'google-drive-auto-sync', 'google-drive-auto-sync-status',
    'google-drive-reconnect-notice', 'google-drive-message', 'google-drive-account',
  ];

  const NOT_CONNECTED_TEXT = 'Google Drive is not connected';
  const MISSING_PERMISSION_PATTERN = /HTTP 403[\s\S]*insufficient authentication scopes/i;
  const SAVE_BEFORE_SYNC_ERROR = 'Could not save the active book before syncing.';

  let googleDriveReconnectRequired = false;
  let googleDriveAutoSyncTimer = null;
  const googleDriveAutoSyncBlockedBookIds = new Set();
  let googleDriveAutoSyncStatusMessage = '';
  // A refused change of the switch; it stays under the box, whatever the
  // restored value, until the switch is used again.
  let googleDriveAutoSyncSwitchError = '';
  let googleDriveSyncPromise = null;
  // The last Drive outcome; the Sync tab's status line keeps it until the next.
  let googleDriveMessage = '';
  // The outcome told over the library and the workspace, { text, failure,
  // automatic }, or null once dismissed or already read in the Sync tab.
  let googleDriveNotice = null;
  // The automatic sync's failure last told, so that a writer who keeps typing
  // while Drive is away hears of it once rather than after every save.
  let automaticSyncFailureTold = '';

  // ---- Helpers -------------------------------------------------------------

  function isSyncUnavailable() {
    return !googleDriveConnected || !storageConfigured;
  }

  function findLibraryBook(bookId) {
    return books.find((book) => book && book.id === bookId) || null;
  }

  function isAutoSyncEligible(bookId) {
    return googleDriveAutoSyncEnabled
      && Boolean(bookId)
      && googleDriveConnected
      && storageConfigured
      && !googleDriveExcludedBookIds.has(bookId)
      && !googleDriveAutoSyncBlockedBookIds.has(bookId);
  }

  function cancelAutomaticSyncTimer() {
    if (googleDriveAutoSyncTimer !== null) clearTimeout(googleDriveAutoSyncTimer);
    googleDriveAutoSyncTimer = null;
  }

  function syncLibraryTitle() {
    if (!googleDriveConnected) return 'Connect Google Drive to sync your library';
    if (!storageConfigured) return 'Choose a local storage folder before syncing';
    return 'Sync your local library with Google Drive now';
  }

  function hasConflicts(result) {
    return Boolean(result) && Array.isArray(result.conflicts) && result.conflicts.length > 0;
  }

  function downloadedCount(result) {
    return (result && Number(result.downloaded)) || 0;
  }

  // Two frames, so the overlay is on screen before a command holds the window.
  function waitForPaint() {
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
  }

  // Resolves once no sync is in flight. The caller must check the lock again
  // after its own await resumes: another waiter may have taken it meanwhile.
  async function waitForSyncIdle() {
    while (googleDriveSyncPromise) {
      try {
        await googleDriveSyncPromise;
      } catch {
        // The flow that started it reports its failure.
      }
    }
  }

  // ---- Rendering -------------------------------------------------------------

  function isSyncTabShown() {
    return document.body.classList.contains('settings-page') && settingsCategory === 'sync';
  }

  // A failure stays until it is dismissed or the next outcome replaces it;
  // anything else goes at the writer's next action as well.
  function setGoogleDriveNotice(text, { failure = false, automatic = false } = {}) {
    googleDriveNotice = isSyncTabShown() ? null : { text, failure, automatic };
  }

  function renderGoogleDriveNotice() {
    const notice = document.getElementById('google-drive-notice');
    const text = document.getElementById('google-drive-notice-text');
    if (!notice || !text) return;
    notice.classList.toggle('hidden', !googleDriveNotice);
    text.textContent = googleDriveNotice ? googleDriveNotice.text : '';
    notice.dataset.kind = googleDriveNotice && googleDriveNotice.failure ? 'failure' : 'outcome';
  }

  function dismissGoogleDriveNotice() {
    googleDriveNotice = null;
    renderGoogleDriveNotice();
  }

  function dismissNoticeOnWritersAction(event) {
    if (!googleDriveNotice || googleDriveNotice.failure) return;
    const notice = document.getElementById('google-drive-notice');
    if (notice && event.target instanceof Node && notice.contains(event.target)) return;
    dismissGoogleDriveNotice();
  }

  // `failure` marks a message that tells of a failure.
  function updateGoogleDriveUI(message = '', { failure = false } = {}) {
    const controls = {};
    for (const id of CONTROL_IDS) {
      controls[id] = document.getElementById(id);
      if (!controls[id]) return;
    }
    const connected = Boolean(googleDriveConnected);
    const unavailable = isSyncUnavailable();
    const libraryTitle = syncLibraryTitle();

    const signIn = controls['google-drive-sign-in'];
    signIn.textContent = connected ? 'Google Drive connected' : 'Sign in with Google';
    signIn.disabled = connected;
    signIn.setAttribute('title', connected ? 'Google Drive is already connected' : 'Connect Google Drive for encrypted backups');

    const disconnect = controls['google-drive-disconnect'];
    disconnect.classList.toggle('hidden', !connected);
    disconnect.textContent = 'Disconnect';
    disconnect.setAttribute('title', googleDriveReconnectRequired
      ? 'Disconnect, then sign in again to refresh Google Drive permissions'
      : 'Disconnect Google Drive');

    controls['google-drive-reconnect-notice'].classList.toggle('hidden', !googleDriveReconnectRequired);

    const sync = controls['google-drive-sync'];
    sync.disabled = unavailable;
    sync.setAttribute('title', libraryTitle);

    const librarySync = controls['google-drive-library-sync'];
    librarySync.disabled = unavailable;
    librarySync.setAttribute('data-tooltip', libraryTitle);

    const currentBook = controls['google-drive-current-book-sync'];
    const openBookId = activeBookId && findLibraryBook(activeBookId) ? activeBookId : null;
    const excluded = openBookId !== null && googleDriveExcludedBookIds.has(openBookId);
    currentBook.disabled = unavailable || openBookId === null || excluded;
    currentBook.setAttribute('data-tooltip', openBookId === null
      ? 'Open a book to sync it'
      : excluded
        ? 'Add this book to Google Drive before syncing it'
        : unavailable ? libraryTitle : 'Sync the current book with Google Drive now');

    const autoSync = controls['google-drive-auto-sync'];
    autoSync.checked = Boolean(googleDriveAutoSyncEnabled);
    autoSync.disabled = unavailable;

    let autoSyncText;
    if (googleDriveAutoSyncSwitchError) autoSyncText = googleDriveAutoSyncSwitchError;
    else if (!googleDriveAutoSyncEnabled) autoSyncText = 'Automatic sync is off on this device.';
    else if (googleDriveAutoSyncStatusMessage) autoSyncText = googleDriveAutoSyncStatusMessage;
    else if (unavailable) autoSyncText = 'Automatic sync will resume when Google Drive is available.';
    else autoSyncText = 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.';
    controls['google-drive-auto-sync-status'].textContent = autoSyncText;

    const account = controls['google-drive-account'];
    account.classList.toggle('hidden', !connected);
    const email = document.createElement('span');
    email.textContent = googleDriveAccountEmail || 'Google Drive connected';
    account.replaceChildren(createIconPlaceholder('user-round', 'h-4 w-4 shrink-0'), email);

    if (message) {
      googleDriveMessage = message;
      setGoogleDriveNotice(message, { failure });
    }
    controls['google-drive-message'].textContent = googleDriveMessage || (connected
      ? 'Your library is local. Click “Sync library” whenever you want to exchange changes with Google Drive.'
      : 'Connect Google Drive to enable encrypted backups.');
    renderGoogleDriveNotice();

    initializeLucide();
  }

  // ---- Account -----------------------------------------------------------------

  async function signInGoogleDrive() {
    const invoke = nativeBridge.invoke;
    updateGoogleDriveUI('Opening Google sign-in in your browser… In Google’s consent screen, select the checkbox allowing Quorvel to see, create, and delete its own configuration data in your Google Drive.');
    setAppLoading(true, 'Connecting Google Drive…');
    try {
      // Sign-in holds the window until the browser returns.
      await waitForPaint();
      googleDriveConnected = await invoke('sign_in_google_drive', {});
      googleDriveReconnectRequired = false;
      googleDriveAccountEmail = (await invoke('google_drive_account_email', {})) ?? '';
      googleDriveExcludedBookIds = new Set(await invoke('google_drive_excluded_books', {}));
      updateGoogleDriveUI('Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.');
      closeGoogleDrivePermissionModal();
    } catch (error) {
      if (googleDriveConnected) showGoogleDriveSyncError(error);
      else updateGoogleDriveUI('Google Drive sign-in failed: ' + String(error), { failure: true });
    } finally {
      setAppLoading(false);
    }
  }

  async function disconnectGoogleDrive() {
    if (!googleDriveConnected) return;
    const invoke = nativeBridge.invoke;
    updateGoogleDriveUI('Disconnecting Google Drive…');
    setAppLoading(true, 'Disconnecting Google Drive…');
    try {
      await waitForPaint();
      const result = String(await invoke('disconnect_google_drive', {}));
      googleDriveConnected = false;
      googleDriveAccountEmail = '';
      if (googleDriveReconnectRequired) {
        // A failed revocation is still told after the page's own sentence.
        const sentence = 'Google Drive is disconnected. Sign in again, then select the configuration-data permission checkbox in Google’s consent screen.';
        updateGoogleDriveUI(result === 'Google Drive disconnected.' ? sentence : sentence + ' ' + result);
      } else {
        updateGoogleDriveUI(result);
      }
    } catch (error) {
      updateGoogleDriveUI('Could not disconnect Google Drive: ' + String(error), { failure: true });
    } finally {
      setAppLoading(false);
    }
  }

  async function setGoogleDriveAutoSync(enabled) {
    const invoke = nativeBridge.invoke;
    const previous = googleDriveAutoSyncEnabled;
    googleDriveAutoSyncEnabled = Boolean(enabled);
    googleDriveAutoSyncStatusMessage = '';
    googleDriveAutoSyncSwitchError = '';
    if (!googleDriveAutoSyncEnabled) cancelAutomaticSyncTimer();
    updateGoogleDriveUI();
    try {
      await invoke('set_google_drive_auto_sync', { enabled: googleDriveAutoSyncEnabled });
    } catch (error) {
      googleDriveAutoSyncEnabled = previous;
      googleDriveAutoSyncSwitchError = 'Could not update automatic sync: ' + String(error);
      updateGoogleDriveUI();
    }
  }

  // ---- Automatic sync ------------------------------------------------------------

  function queueAutomaticGoogleDriveBookSync(bookId) {
    cancelAutomaticSyncTimer();
    if (!isAutoSyncEligible(bookId)) return;
    const book = findLibraryBook(bookId);
    const title = (book && book.title) || 'This book';
    googleDriveAutoSyncStatusMessage = '“' + title + '” will sync after 10 seconds of inactivity.';
    updateGoogleDriveUI();
    googleDriveAutoSyncTimer = setTimeout(() => {
      googleDriveAutoSyncTimer = null;
      runAutomaticGoogleDriveBookSync(bookId);
    }, GOOGLE_DRIVE_AUTO_SYNC_DELAY_MS);
  }

  async function runAutomaticGoogleDriveBookSync(bookId) {
    const invoke = nativeBridge.invoke;
    // A sync in flight read the book before this save: wait for it, then
    // send this book's own sync if it still qualifies.
    do await waitForSyncIdle(); while (googleDriveSyncPromise);
    const book = findLibraryBook(bookId);
    if (!isAutoSyncEligible(bookId) || !book) return;
    const title = book.title || '';
    googleDriveAutoSyncStatusMessage = 'Syncing “' + (title || 'this book') + '”…';
    updateGoogleDriveUI();
    try {
      const result = await syncGoogleDriveWithLock(invoke, bookId);
      if (hasConflicts(result)) {
        googleDriveAutoSyncBlockedBookIds.add(bookId);
        googleDriveAutoSyncStatusMessage = 'Sync paused for “' + (title || 'this book') + '”: it changed in both places. Use Sync current book to resolve it.';
        setGoogleDriveNotice(googleDriveAutoSyncStatusMessage, { failure: true, automatic: true });
        return;
      }
      if (downloadedCount(result) !== 0) {
        await restoreLibraryFromFolder(invoke);
        renderBookLibrary();
        if (activeBookId === bookId) refreshActiveBookAfterSync(bookId);
      }
      googleDriveAutoSyncStatusMessage = '“' + (title || 'This book') + '” is synced to Google Drive.';
      // A failure still on screen would now be false.
      automaticSyncFailureTold = '';
      if (googleDriveNotice && googleDriveNotice.automatic) {
        setGoogleDriveNotice(googleDriveAutoSyncStatusMessage, { automatic: true });
      }
    } catch (error) {
      const text = String(error);
      googleDriveAutoSyncStatusMessage = '“' + (title || 'This book') + '” is waiting to sync: ' + text;
      if (googleDriveAutoSyncStatusMessage !== automaticSyncFailureTold) {
        automaticSyncFailureTold = googleDriveAutoSyncStatusMessage;
        setGoogleDriveNotice(googleDriveAutoSyncStatusMessage, { failure: true, automatic: true });
      }
      if (MISSING_PERMISSION_PATTERN.test(text)) showGoogleDriveSyncError(error);
    } finally {
      updateGoogleDriveUI();
    }
  }

  // ---- Manual syncs ---------------------------------------------------------------

  // One sync command at a time: a request made while one runs waits for it to
  // settle and then sends its own, so every caller acts on its own result.
  async function syncGoogleDriveWithLock(invoke, bookId = null) {
    while (googleDriveSyncPromise) await waitForSyncIdle();
    const request = bookId
      ? invoke('sync_google_drive_book', { bookId })
      : invoke('sync_google_drive', {});
    const tracked = Promise.resolve(request).finally(() => {
      if (googleDriveSyncPromise === tracked) googleDriveSyncPromise = null;
    });
    googleDriveSyncPromise = tracked;
    return tracked;
  }

  async function saveBeforeSync() {
    const saved = await saveStateToStorage();
    // The save queued an automatic sync of this book; the manual sync covers it.
    cancelAutomaticSyncTimer();
    if (!saved) throw new Error(SAVE_BEFORE_SYNC_ERROR);
  }

  // Takes in what a manual sync brought: the library is read again when books
  // came down or conflict, then the writer settles each conflict.
  async function takeInSyncResult(invoke, result) {
    const conflicts = hasConflicts(result);
    const downloaded = downloadedCount(result) !== 0;
    if (downloaded || conflicts) {
      await restoreLibraryFromFolder(invoke);
      renderBookLibrary();
    }
    if (conflicts) await resolveGoogleDriveConflicts(invoke, result.conflicts);
    return { conflicts, downloaded };
  }

  async function syncGoogleDrive() {
    if (!googleDriveConnected || !storageConfigured) return;
    const invoke = nativeBridge.invoke;
    cancelAutomaticSyncTimer();
    updateGoogleDriveUI('Syncing encrypted backups…');
    setAppLoading(true, 'Syncing encrypted backups…');
    try {
      if (findLibraryBook(activeBookId)) await saveBeforeSync();
      const result = await syncGoogleDriveWithLock(invoke);
      const { conflicts, downloaded } = await takeInSyncResult(invoke, result);
      // Every book the sync covered is in step now, its conflicts settled.
      for (const bookId of [...googleDriveAutoSyncBlockedBookIds]) {
        if (!googleDriveExcludedBookIds.has(bookId)) googleDriveAutoSyncBlockedBookIds.delete(bookId);
      }
      updateGoogleDriveUI(conflicts
        ? 'Choose the version to keep for each conflicting book.'
        : downloaded
          ? 'Remote changes were downloaded and your library is up to date.'
          : 'Encrypted backups are synced to Google Drive.');
    } catch (error) {
      showGoogleDriveSyncError(error);
    } finally {
      setAppLoading(false);
    }
  }

  async function syncCurrentBook() {
    const bookId = activeBookId;
    if (!bookId || !findLibraryBook(bookId) || !googleDriveConnected || !storageConfigured) return;
    if (googleDriveExcludedBookIds.has(bookId)) {
      updateGoogleDriveUI('Add this book to Google Drive before syncing it.');
      return;
    }
    const invoke = nativeBridge.invoke;
    cancelAutomaticSyncTimer();
    updateGoogleDriveUI('Syncing this book with Google Drive…');
    setAppLoading(true, 'Syncing current book…');
    try {
      await saveBeforeSync();
      const result = await syncGoogleDriveWithLock(invoke, bookId);
      const { conflicts, downloaded } = await takeInSyncResult(invoke, result);
      // The book is in step now, with or without a conflict to settle first.
      googleDriveAutoSyncBlockedBookIds.delete(bookId);
      if ((downloaded || conflicts) && activeBookId === bookId) refreshActiveBookAfterSync(bookId);
      updateGoogleDriveUI(conflicts
        ? 'Choose the version to keep for this book.'
        : downloaded
          ? 'The newer Google Drive version was downloaded.'
          : 'This book is synced to Google Drive.');
    } catch (error) {
      showGoogleDriveSyncError(error);
    } finally {
      setAppLoading(false);
    }
  }

  // ---- Conflicts -------------------------------------------------------------------

  async function resolveGoogleDriveConflicts(invoke, conflicts) {
    for (const conflict of conflicts) {
      const keep = await chooseGoogleDriveConflictVersion(conflict.title);
      await invoke('resolve_google_drive_conflict', { bookId: conflict.book_id, keep });
    }
    await restoreLibraryFromFolder(invoke);
    renderBookLibrary();
  }

  function chooseGoogleDriveConflictVersion(title) {
    const modal = document.getElementById('drive-conflict-modal');
    const message = document.getElementById('drive-conflict-message');
    const local = document.getElementById('drive-conflict-local');
    const remote = document.getElementById('drive-conflict-remote');
    message.textContent = '“' + title + '” changed both here and in Google Drive. The version you choose will replace the other copy.';
    modal.classList.remove('hidden');
    modal.classList.add('flex');
    initializeLucide();
    local.focus();
    return new Promise((resolve) => {
      const choose = (choice) => {
        local.removeEventListener('click', keepLocal);
        remote.removeEventListener('click', keepRemote);
        modal.classList.add('hidden');
        modal.classList.remove('flex');
        resolve(choice);
      };
      const keepLocal = () => choose('local');
      const keepRemote = () => choose('remote');
      local.addEventListener('click', keepLocal);
      remote.addEventListener('click', keepRemote);
    });
  }

  function refreshActiveBookAfterSync(bookId) {
    const book = findLibraryBook(bookId);
    if (!book) return;
    manuscriptData = book.manuscript;
    if (!(activeItemId && findItemById(activeItemId))) {
      const documents = getSceneItems();
      activeItemId = documents.length > 0 ? documents[0].id : null;
    }
    updateBookTitleUI();
    renderBinderTree();
    if (activeItemId) selectItem(activeItemId);
    else clearEmptyBookWorkspace();
    updateGoogleDriveUI();
  }

  // ---- Errors ----------------------------------------------------------------------

  // What a Drive error says of the connection: a lost one turns the controls
  // disconnected, a missing permission raises the prompt. Answers whether the
  // permission is missing.
  function takeInGoogleDriveError(message) {
    if (message.includes(NOT_CONNECTED_TEXT)) googleDriveConnected = false;
    if (!MISSING_PERMISSION_PATTERN.test(message)) return false;
    googleDriveReconnectRequired = true;
    showGoogleDrivePermissionModal();
    return true;
  }

  function showGoogleDriveSyncError(error) {
    const message = String(error);
    const notConnected = message.includes(NOT_CONNECTED_TEXT);
    // Opening the prompt redraws the controls, so the message comes after it.
    if (takeInGoogleDriveError(message)) {
      updateGoogleDriveUI('Google Drive permission is missing. Click “Disconnect,” then sign in again and select the checkbox allowing Quorvel to see, create, and delete its own configuration data in Google Drive.', { failure: true });
      return;
    }
    updateGoogleDriveUI(notConnected
      ? 'Google Drive connection is unavailable: ' + message
      : 'Google Drive sync failed: ' + message, { failure: true });
  }

  function showGoogleDrivePermissionModal() {
    const modal = document.getElementById('google-drive-permission-modal');
    const button = document.getElementById('google-drive-permission-modal-close');
    if (!modal || !button || !modal.classList.contains('hidden')) return;
    settingsCategory = 'sync';
    openSettings();
    modal.classList.remove('hidden');
    modal.classList.add('flex');
    initializeLucide();
    button.focus();
  }

  function closeGoogleDrivePermissionModal() {
    const modal = document.getElementById('google-drive-permission-modal');
    if (!modal) return;
    modal.classList.add('hidden');
    modal.classList.remove('flex');
  }

  window.addEventListener('pagehide', () => cancelAutomaticSyncTimer());
  // A click rather than a press: the notice going between the press and the
  // release would move the page under the pointer and lose the click.
  document.addEventListener('click', dismissNoticeOnWritersAction, true);
  document.addEventListener('keydown', dismissNoticeOnWritersAction, true);

  Object.assign(window, {
    GOOGLE_DRIVE_AUTO_SYNC_DELAY_MS,
    signInGoogleDrive,
    disconnectGoogleDrive,
    setGoogleDriveAutoSync,
    syncGoogleDrive,
    syncCurrentBook,
    closeGoogleDrivePermissionModal,
    updateGoogleDriveUI,
    showGoogleDriveSyncError,
    takeInGoogleDriveError,
    dismissGoogleDriveNotice,
    showGoogleDrivePermissionModal,
    queueAutomaticGoogleDriveBookSync,
    runAutomaticGoogleDriveBookSync,
    syncGoogleDriveWithLock,
    resolveGoogleDriveConflicts,
    chooseGoogleDriveConflictVersion,
    refreshActiveBookAfterSync,
  });
})();
