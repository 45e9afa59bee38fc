// Start-up and persistence: loading the library from the stored book files,
// saving the open book, the autosave, the save indicator and the close guard.
(() => {
  'use strict';

  let nativeCloseGuardInstalled = false;

  // The settings of the record that supplied them at load, written back with
  // every save.
  const restoredLibrarySettings = { typography: {}, theme: 'warm-light', macros: [] };

  const saveCoordinatorModule = import(new URL('save-coordinator.mjs', document.baseURI).href);
  const saveCoordinatorReady = saveCoordinatorModule.then((module) => module.createSaveCoordinator());
  // A failed import surfaces where the coordinator is awaited.
  saveCoordinatorReady.catch(() => {});

  function describeError(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // ---- Start-up --------------------------------------------------------------

  async function bootstrapApplication() {
    goHome();
    initializeEmptyLibrary();
    renderBinderTree();
    clearEmptyBookWorkspace();
    renderBookLibrary();
    initializeLucide();
    initializeBinderAddMenu();
    initializeSidebarResize();
    initializeCustomSelects();
    setupKeyboardShortcuts();
    applyResponsivePaneDefaults();
    window.addEventListener('resize', () => applyResponsivePaneDefaults());
    installNativeCloseGuard();

    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'hidden' || autosaveTimer === null) return;
      clearTimeout(autosaveTimer);
      autosaveTimer = null;
      saveStateToStorage();
    });
    window.addEventListener('pagehide', () => {
      if (autosaveTimer !== null) {
        clearTimeout(autosaveTimer);
        autosaveTimer = null;
      }
      if (!nativeCloseGuardInstalled) saveStateToStorage();
    });
    document.addEventListener('selectionchange', () => handlePrimaryEditorSelectionChange());

    setAppLoading(true, 'Loading library…');
    await initializeSecureStorage();
    setAppLoading(false);
    goHome();
  }

  function initializeEmptyLibrary() {
    books = [];
    activeBookId = null;
    manuscriptData = createEmptyManuscript();
    updateBookTitleUI();
  }

  // The Drive reads never reject once Drive support is in the program; a
  // program without it must still open its local library.
  async function readDriveState(invoke, command, fallback) {
    try {
      return await invoke(command, {});
    } catch (error) {
      console.warn('Google Drive state is unavailable.', error);
      return fallback;
    }
  }

  async function initializeSecureStorage() {
    const invoke = nativeBridge.invoke;
    try {
      storageConfigured = await invoke('storage_configured', {});
      googleDriveConnected = await readDriveState(invoke, 'google_drive_connected', false);
      googleDriveAccountEmail = googleDriveConnected
        ? (await readDriveState(invoke, 'google_drive_account_email', '')) ?? ''
        : '';
      googleDriveExcludedBookIds = new Set(await readDriveState(invoke, 'google_drive_excluded_books', []));
      googleDriveAutoSyncEnabled = await readDriveState(invoke, 'google_drive_auto_sync_enabled', false);
      if (storageConfigured) await restoreLibraryFromFolder(invoke);
      if (activeView === 'home') renderBookLibrary();
    } catch (error) {
      console.warn('Encrypted folder library recovery failed.', error);
      libraryRecoveryError = 'Unable to restore the encrypted library: ' + describeError(error);
      setSaveIndicator('error');
      if (activeView === 'home') renderBookLibrary();
    }
  }

  // ---- Loading the library ---------------------------------------------------

  function applyLibrarySettings(settings) {
    const stored = settings && typeof settings === 'object' ? settings : {};
    if (stored.typography) restoredLibrarySettings.typography = stored.typography;
    if (stored.theme) restoredLibrarySettings.theme = stored.theme;
    restoredLibrarySettings.macros = Array.isArray(stored.macros) ? stored.macros : [];
  }

  function getLibrarySettings() {
    return {
      typography: restoredLibrarySettings.typography,
      theme: restoredLibrarySettings.theme,
      macros: restoredLibrarySettings.macros,
    };
  }

  async function restoreLibraryFromFolder(invoke) {
    const texts = await invoke('load_books', { passphrase: null });
    if (Array.isArray(texts) && texts.length > 0) {
      const records = texts
        .map((text) => JSON.parse(text))
        .filter((record) => record && record.book && record.book.id && record.book.manuscript);
      if (records.length === 0) return false;
      let latest = records[0];
      for (const record of records) {
        if ((record.book.modifiedAt || 0) > (latest.book.modifiedAt || 0)) latest = record;
      }
      applyLibrarySettings(latest.settings);
      const loaded = records.map((record) => record.book);
      const keepOpen = activeBookId && loaded.some((book) => book.id === activeBookId);
      restoreBookLibraryState({ books: loaded, activeBookId: keepOpen ? activeBookId : latest.book.id });
      libraryRecoveryError = '';
      return true;
    }

    const legacyText = await invoke('load_legacy_book', { passphrase: null });
    if (legacyText === null || legacyText === undefined) return false;
    const legacy = JSON.parse(legacyText);
    if (!legacy || typeof legacy !== 'object') return false;
    applyLibrarySettings(legacy.settings);

    if (Array.isArray(legacy.books)) {
      restoreBookLibraryState(legacy);
      if (books.length > 0) {
        const coordinator = await saveCoordinatorReady;
        const settings = getLibrarySettings();
        let allSaved = true;
        for (const book of [...books]) {
          if (book.id === activeBookId) {
            if (!(await saveStateToStorage())) allSaved = false;
            continue;
          }
          const record = JSON.stringify({ book, settings });
          try {
            await coordinator.enqueue(() => invoke('save_book', { bookId: book.id, book: record, passphrase: null }));
          } catch (error) {
            console.warn('Secure book save failed.', error);
            allSaved = false;
          }
        }
        if (allSaved) await invoke('delete_legacy_book', {});
      }
      libraryRecoveryError = '';
      return true;
    }

    if (typeof legacy.title === 'string' && legacy.title !== '' && Array.isArray(legacy.items)) {
      const now = Date.now();
      const book = { id: 'book-' + now, title: legacy.title, manuscript: legacy, modifiedAt: now };
      restoreBookLibraryState({ books: [book], activeBookId: book.id });
      if (await saveStateToStorage()) await invoke('delete_legacy_book', {});
      libraryRecoveryError = '';
      return true;
    }
    return false;
  }

  function restoreBookLibraryState(state) {
    const previousItemId = activeItemId;
    books = state && Array.isArray(state.books) ? state.books : [];
    for (const book of books) {
      if (book && book.manuscript) ensureRootReferenceSections(book.manuscript);
    }
    // An active id that names no book would leave the library without an open
    // book to save, so it falls back like a missing one.
    const wanted = state && state.activeBookId;
    const active = books.find((book) => book && book.id === wanted) || books[0] || null;
    activeBookId = active ? active.id : null;
    manuscriptData = (active && active.manuscript) || createEmptyManuscript();
    if (active && !active.manuscript) active.manuscript = manuscriptData;

    updateBookTitleUI();
    renderBinderTree();
    const documents = getSceneItems(manuscriptData.items);
    if (documents.length > 0) {
      const keep = previousItemId && findItemById(previousItemId, manuscriptData.items);
      selectItem(keep ? previousItemId : documents[0].id);
    } else {
      clearEmptyBookWorkspace();
    }
  }

  // ---- Saving ----------------------------------------------------------------

  function getActiveBookEntry() {
    if (activeBookId === null) return null;
    return books.find((book) => book && book.id === activeBookId) || null;
  }

  function syncActiveBook() {
    const entry = getActiveBookEntry();
    if (!entry) return;
    entry.manuscript = manuscriptData;
    entry.title = (manuscriptData && manuscriptData.title) || 'Untitled book';
    entry.modifiedAt = Date.now();
  }

  async function saveStateToStorage(saveGeneration = null) {
    const saveRequest = ++latestSaveRequest;
    syncActiveBook();
    // Everything the write needs is captured now, so edits made while an
    // earlier write runs cannot leak into this one.
    const settings = getLibrarySettings();
    const entry = getActiveBookEntry();
    const bookId = entry ? entry.id : null;
    const snapshot = entry ? JSON.stringify({ book: entry, settings }) : null;
    const ownsIndicator = () => saveRequest === latestSaveRequest
      && autosaveTimer === null
      && (saveGeneration === null || saveGeneration === autosaveGeneration);

    const coordinator = await saveCoordinatorReady;
    return coordinator.enqueue(async () => {
      let saved = false;
      if (storageConfigured) {
        if (snapshot === null) return false;
        setSaveIndicator('saving');
        try {
          await nativeBridge.invoke('save_book', { bookId, book: snapshot, passphrase: null });
          saved = true;
        } catch (error) {
          console.warn('Secure book save failed.', error);
          if (ownsIndicator()) setSaveIndicator('error');
        }
        if (saved && ownsIndicator()) setSaveIndicator('saved');
      } else {
        setSaveIndicator('error');
      }
      // A failing refresh must not turn a completed write into a failure.
      try {
        calculateTotalWords();
        if (activeView === 'home') renderBookLibrary();
      } catch (error) {
        console.error(error);
      }
      return saved;
    });
  }

  function scheduleAutosave() {
    if (autosaveTimer !== null) clearTimeout(autosaveTimer);
    const generation = ++autosaveGeneration;
    setSaveIndicator('saving');
    autosaveTimer = setTimeout(() => {
      autosaveTimer = null;
      saveStateToStorage(generation);
    }, 500);
  }

  function setSaveIndicator(state) {
    const text = document.getElementById('save-indicator-text');
    if (!text) return;
    text.textContent = state === 'saving' ? 'Saving...' : state === 'error' ? 'Save failed' : 'Saved';
  }

  // ---- Close guard -----------------------------------------------------------

  async function flushBeforeClose() {
    if (autosaveTimer !== null) {
      clearTimeout(autosaveTimer);
      autosaveTimer = null;
    }
    // Blurring commits an open inline rename through its blur handler.
    if (document.activeElement && typeof document.activeElement.blur === 'function') document.activeElement.blur();
    setPageInert(true);
    setAppLoading(true, 'Saving your changes…');
    if (getActiveBookEntry()) return saveStateToStorage();
    await (await saveCoordinatorReady).drain();
    return true;
  }

  async function installNativeCloseGuard() {
    try {
      const { installCloseSaveGuard } = await saveCoordinatorModule;
      await installCloseSaveGuard({
        nativeWindow: nativeBridge.currentWindow(),
        flush: flushBeforeClose,
        close: () => nativeBridge.invoke('close_after_save', {}),
        onError: (error) => {
          setPageInert(false);
          setAppLoading(false);
          setSaveIndicator('error');
          alert('Could not close safely: ' + describeError(error) + '. Your book is still open; check storage and retry.');
        },
      });
      nativeCloseGuardInstalled = true;
    } catch (error) {
      console.error('Could not protect unsaved changes on close.', error);
      setSaveIndicator('error');
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    bootstrapApplication();
  });

  Object.assign(window, {
    bootstrapApplication, initializeSecureStorage, restoreLibraryFromFolder, getLibrarySettings,
    getActiveBookEntry, syncActiveBook, saveStateToStorage, scheduleAutosave, setSaveIndicator,
    describeError, saveCoordinatorReady,
  });
})();
