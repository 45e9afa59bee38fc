// Start-up and persistence: loading the library from the stored book files,
// saving the open book, the autosave, the save indicator and the close guard.
(() => {
  'use strict';

  let nativeCloseGuardInstalled = false;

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
    setTheme('warm-light', false);
    initializeEmptyLibrary();
    renderBinderTree();
    clearEmptyBookWorkspace();
    renderBookLibrary();
    initializeLucide();
    initializeBinderAddMenu();
    initializeSidebarResize();
    initializeCustomSelects();
    applyTypographySettings();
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
    const libraryDrawn = await initializeSecureStorage();
    setAppLoading(false);
    goHome(libraryDrawn);
  }

  function initializeEmptyLibrary() {
    books = [];
    activeBookId = null;
    manuscriptData = createEmptyManuscript();
    updateBookTitleUI();
  }

  async function initializeSecureStorage() {
    const invoke = nativeBridge.invoke;
    try {
      // The native side answers damaged Drive files with the defaults, so a
      // refused read means the bridge itself failed: the start fails with it.
      storageConfigured = await invoke('storage_configured', {});
      googleDriveConnected = await invoke('google_drive_connected', {});
      googleDriveAccountEmail = googleDriveConnected ? (await invoke('google_drive_account_email', {})) ?? '' : '';
      googleDriveExcludedBookIds = new Set(await invoke('google_drive_excluded_books', {}));
      googleDriveAutoSyncEnabled = await invoke('google_drive_auto_sync_enabled', {});
      // A large library is drawn in a task of its own, after the frame that
      // follows its installation.
      if (storageConfigured && await restoreLibraryFromFolder(invoke)) await afterNextFrame();
      updateGoogleDriveUI();
    } catch (error) {
      console.warn('Encrypted folder library recovery failed.', error);
      libraryRecoveryError = 'Unable to restore the encrypted library: ' + describeError(error);
      setSaveIndicator('error');
      updateGoogleDriveUI(libraryRecoveryError);
    }
    // Answers whether the library was drawn.
    if (activeView !== 'home') return false;
    renderBookLibrary();
    return true;
  }

  // ---- Loading the library ---------------------------------------------------

  function applyLibrarySettings(settings) {
    const stored = settings && typeof settings === 'object' ? settings : {};
    if (stored.typography) {
      typographySettings = normalizeTypographySettings(stored.typography);
      applyTypographySettings();
    }
    if (stored.theme) setTheme(stored.theme, false);
    textMacros = normalizeTextMacros(stored.macros);
    // A pending edit would otherwise save over whatever macro now holds its place.
    resetTextMacroForm();
    renderTextMacros();
  }

  function getLibrarySettings() {
    return { typography: typographySettings, theme: getCurrentTheme(), macros: textMacros };
  }

  // Parsing a large library runs in slices of about this length, with a frame
  // drawn between them; the library is installed only once all are parsed.
  const PARSE_SLICE_MS = 60;
  // A window that draws no frames (covered) still goes on after this wait.
  const FRAME_WAIT_MS = 50;

  // Resolves once the next frame has been drawn, or after FRAME_WAIT_MS; a
  // hidden page only lets other tasks run (its frames and timers are held back).
  function afterNextFrame() {
    return new Promise((resolve) => {
      if (document.visibilityState === 'hidden') {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
        return;
      }
      const timer = setTimeout(resolve, FRAME_WAIT_MS);
      requestAnimationFrame(() => setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }));
    });
  }

  // Parses one stored record and makes its card's preview, so the first draw
  // of a large library finds every preview ready.
  function parseRecord(text) {
    const record = JSON.parse(text);
    const manuscript = record && record.book && record.book.manuscript;
    if (manuscript && typeof manuscript === 'object') getLibraryLastPagePreview(manuscript);
    return record;
  }

  // Parses the records of `texts` that `records` does not hold yet, in slices
  // with a frame drawn between them.
  async function parseRecords(texts, records) {
    let sliceStart = performance.now();
    for (let index = records.length; index < texts.length; index += 1) {
      records.push(parseRecord(texts[index]));
      if (performance.now() - sliceStart >= PARSE_SLICE_MS) {
        await afterNextFrame();
        sliceStart = performance.now();
      }
    }
    return records;
  }

  // Loads run one after another: a reload asked for while another is still
  // parsing starts once that one has installed its books, so two loads never
  // mix their records.
  let libraryLoadTail = Promise.resolve();

  function restoreLibraryFromFolder(invoke) {
    const load = libraryLoadTail.then(() => loadLibrary(invoke));
    libraryLoadTail = load.catch(() => {});
    return load;
  }

  async function loadLibrary(invoke) {
    // A long answer arrives in pieces: each is parsed as it comes, while the
    // native side is still sending the next; the rest once the answer is in.
    const parsed = [];
    const onPiece = (piece) => {
      for (const text of piece) parsed.push(parseRecord(text));
    };
    const texts = await invoke('load_books', { passphrase: null }, { onPiece });
    if (Array.isArray(texts) && texts.length > 0) {
      const records = (await parseRecords(texts, parsed))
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
    calculateTotalWords();
    const documents = getSceneItems(manuscriptData.items);
    if (documents.length > 0) {
      const keep = previousItemId && findItemById(previousItemId, manuscriptData.items);
      selectItem(keep ? previousItemId : documents[0].id);
    } else {
      clearEmptyBookWorkspace();
    }
    reloadSecondaryFromLibrary();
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
        if (saved) {
          queueAutomaticGoogleDriveBookSync(bookId);
          if (ownsIndicator()) setSaveIndicator('saved');
        }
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
    const shown = state === 'saving' ? 'Saving...' : state === 'error' ? 'Save failed' : 'Saved';
    // Writing the same text again would still make the page lay out anew.
    if (text.textContent !== shown) text.textContent = shown;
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
