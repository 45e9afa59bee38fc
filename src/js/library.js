// The library (home) screen and the book actions: search, cards, creating,
// opening, copying, renaming and deleting books, and each card's Drive button.
(() => {
  'use strict';

  const HOME_BUTTON_ACTIVE_CLASSES = ['bg-indigo-50', 'text-indigo-600', 'dark:bg-indigo-500/15', 'dark:text-indigo-300'];
  const LIBRARY_PREVIEW_LENGTH = 360;
  const LIBRARY_EAGER_CARDS = 24;
  // A removal rejects with these once the book is excluded: Drive kept its copies.
  const DRIVE_DELETION_FAILURES = ['Google Drive deletion could not be completed: ', 'Google Drive deletion worker failed: '];

  // Excluded books whose Drive copies a removal could not delete while the
  // program ran: their cards keep offering the removal.
  const unremovedDriveBookIds = new Set();

  // ---- Screen ----------------------------------------------------------------

  // `libraryDrawn`: the caller has just drawn the library from the current
  // state, so the grid is not rebuilt a second time.
  function goHome(libraryDrawn = false) {
    clearCorkboardPointerDrag();
    activeView = 'home';
    document.body.classList.remove('settings-page');
    document.body.classList.add('home-page');
    for (const id of ['view-settings', 'view-editor', 'view-corkboard']) {
      document.getElementById(id)?.classList.add('hidden');
    }
    document.getElementById('view-home')?.classList.remove('hidden');
    setHomeButtonState(true);
    if (libraryDrawn !== true) renderBookLibrary();
    document.getElementById('home-search')?.focus({ preventScroll: true });
  }

  function setHomeButtonState(isActive) {
    const button = document.getElementById('btn-home');
    if (!button) return;
    for (const name of HOME_BUTTON_ACTIVE_CLASSES) button.classList.toggle(name, isActive);
    button.setAttribute('aria-pressed', isActive ? 'true' : 'false');
  }

  function getBookDisplayTitle(book) {
    return (book && (book.title || (book.manuscript && book.manuscript.title))) || '';
  }

  function renderBookLibrary() {
    const grid = document.getElementById('book-library-grid');
    const count = document.getElementById('book-library-count');
    if (!grid) return;
    const search = document.getElementById('home-search');
    const query = (search ? search.value : '').trim().toLowerCase();

    let visible = [];
    if (storageConfigured) {
      visible = books
        .map((book, index) => ({ book, index }))
        .sort((a, b) => ((b.book.modifiedAt || 0) - (a.book.modifiedAt || 0)) || (a.index - b.index))
        .map((entry) => entry.book)
        .filter((book) => getBookDisplayTitle(book).toLowerCase().includes(query));
    }

    if (count) count.textContent = visible.length + ' book' + (visible.length === 1 ? '' : 's');

    if (visible.length === 0) {
      const panel = document.createElement('div');
      panel.className = 'col-span-full rounded-2xl border-2 border-dashed border-zinc-200 px-6 py-14 text-center text-sm text-zinc-500 dark:border-zinc-700 dark:text-zinc-400';
      panel.textContent = libraryRecoveryError
        || (storageConfigured ? 'No books match your search.' : 'Your encrypted library is being prepared. Please try again.');
      grid.replaceChildren(panel);
      return;
    }

    const fragment = document.createDocumentFragment();
    for (const [index, book] of visible.entries()) {
      const card = createBookCard(book);
      // Cards past the first screenful are laid out only once they near the
      // view; the first ones stay ready for a click at once.
      if (index >= LIBRARY_EAGER_CARDS) card.classList.add('library-card--deferred');
      fragment.appendChild(card);
    }
    grid.replaceChildren(fragment);
    initializeLucide();
  }

  function createBookCard(book) {
    const title = getBookDisplayTitle(book) || 'Untitled book';
    const manuscript = book.manuscript || createEmptyManuscript();
    const preview = getLibraryLastPagePreview(manuscript);
    const documentCount = getSceneItems(manuscript.items).length;

    const card = document.createElement('article');
    card.className = 'library-card group flex flex-col rounded-2xl border border-zinc-200 bg-white shadow-sm transition hover:-translate-y-0.5 hover:shadow-md dark:border-zinc-800 dark:bg-zinc-900';

    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'library-card-open flex flex-col gap-4 p-5 text-left focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-500';
    open.setAttribute('aria-label', 'Open ' + title);
    open.addEventListener('click', () => openBook(book.id));

    const cover = document.createElement('div');
    cover.className = 'library-card-cover flex h-40 flex-col overflow-hidden rounded-xl border border-zinc-200 bg-zinc-50 px-4 py-3 dark:border-zinc-700 dark:bg-zinc-950/60';
    const caption = document.createElement('span');
    caption.className = 'text-[0.65rem] font-semibold uppercase tracking-[0.16em] text-zinc-400 dark:text-zinc-500';
    caption.textContent = 'Last page';
    const pageTitle = document.createElement('span');
    pageTitle.className = 'mt-2 truncate font-serif text-sm font-semibold text-zinc-800 dark:text-zinc-100';
    pageTitle.textContent = preview.title;
    const pageText = document.createElement('p');
    pageText.className = 'library-card-excerpt mt-1 font-serif text-xs leading-relaxed text-zinc-500 dark:text-zinc-400';
    pageText.textContent = preview.text;
    cover.append(caption, pageTitle, pageText);

    const info = document.createElement('div');
    info.className = 'min-w-0';
    const heading = document.createElement('h3');
    heading.className = 'truncate font-serif text-xl font-bold text-zinc-900 dark:text-zinc-50';
    heading.textContent = title;
    const meta = document.createElement('p');
    meta.className = 'mt-1 text-xs text-zinc-500 dark:text-zinc-400';
    meta.textContent = documentCount + ' document' + (documentCount === 1 ? '' : 's') + ' · ' + formatEditedTime(book.modifiedAt);
    info.append(heading, meta);
    open.append(cover, info);

    const actions = document.createElement('div');
    actions.className = 'flex items-center justify-between border-t border-zinc-100 px-3 py-2 dark:border-zinc-800';
    const left = document.createElement('div');
    left.className = 'flex items-center gap-1';

    const copy = createIconButton({
      label: 'Copy ' + title,
      tooltip: 'Copy',
      icon: 'copy',
      className: 'icon-button icon-button--quiet',
      onClick: () => copyBookFromLibrary(book.id),
    });

    const excluded = googleDriveExcludedBookIds.has(book.id) && !unremovedDriveBookIds.has(book.id);
    const connected = googleDriveConnected;
    const drive = createIconButton({
      label: excluded ? 'Add ' + title + ' to Google Drive' : 'Remove ' + title + ' from Google Drive',
      tooltip: connected
        ? (excluded ? 'Upload this local book and include it in future library syncs' : 'Remove this cloud copy while keeping the local book')
        : (excluded ? 'Connect Google Drive to upload this book again' : 'Disable cloud backup for this book on this device'),
      icon: excluded ? 'cloud-upload' : 'cloud-off',
      className: 'icon-button icon-button--quiet',
      onClick: () => (excluded ? addBookToGoogleDrive(book.id, title) : removeBookFromGoogleDrive(book.id, title)),
    });
    drive.disabled = excluded && !connected;
    left.append(copy, drive);

    const remove = createIconButton({
      label: 'Delete ' + title,
      tooltip: 'Delete',
      icon: 'trash-2',
      className: 'icon-button icon-button--quiet icon-button--danger',
      onClick: () => deleteBookFromLibrary(book.id),
    });

    actions.append(left, remove);
    card.append(open, actions);
    return card;
  }

  // ---- Card texts ------------------------------------------------------------

  // The body's text with its blocks separated by one blank.
  function getDocumentPreview(content) {
    return getStoredBodyText(content).replace(/\s+/g, ' ').trim();
  }

  // The last preview of each manuscript, kept while its last document's title
  // and content stay the same.
  const lastPreviews = new WeakMap();

  function getLibraryLastPagePreview(manuscript) {
    const documents = getSceneItems(manuscript && manuscript.items);
    const last = documents[documents.length - 1];
    if (!last) return { title: 'Last page', text: 'No writing yet.' };
    const kept = manuscript && typeof manuscript === 'object' ? lastPreviews.get(manuscript) : undefined;
    if (kept && kept.title === last.title && kept.content === last.content) return { ...kept.preview };
    const preview = makeLastPagePreview(last);
    if (manuscript && typeof manuscript === 'object') {
      lastPreviews.set(manuscript, { title: last.title, content: last.content, preview });
    }
    return { ...preview };
  }

  function makeLastPagePreview(last) {
    let text = getDocumentPreview(last.content);
    if (text.length > LIBRARY_PREVIEW_LENGTH) {
      const start = text.length - LIBRARY_PREVIEW_LENGTH;
      const blank = text.indexOf(' ', start);
      text = '…' + (blank === -1 ? text.slice(start) : text.slice(blank + 1));
    }
    return {
      title: last.title || 'Untitled document',
      text: text || 'No writing on this page yet.',
    };
  }

  let editedDateFormat = null;

  function formatEditedTime(timestamp) {
    if (!timestamp) return 'No edits yet';
    const minutes = Math.max(0, Math.floor((Date.now() - timestamp) / 60000));
    if (minutes < 1) return 'Edited just now';
    if (minutes < 60) return 'Edited ' + minutes + 'm ago';
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return 'Edited ' + hours + 'h ago';
    if (!editedDateFormat) editedDateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'short' });
    return 'Edited ' + editedDateFormat.format(new Date(timestamp));
  }

  // ---- Opening, creating, copying -------------------------------------------

  async function openBook(id) {
    if (!storageConfigured) {
      openSettings();
      return;
    }
    const book = books.find((entry) => entry && entry.id === id);
    if (!book) return;
    const title = book.title || (book.manuscript && book.manuscript.title) || 'book';
    if (document.activeElement && typeof document.activeElement.blur === 'function') document.activeElement.blur();
    setPageInert(true);
    try {
      await runWithAppLoading('Opening ' + title + '…', async () => {
        if (activeBookId !== null && activeBookId !== id && getActiveBookEntry()) {
          if (!(await saveStateToStorage())) {
            alert('Could not save the current book. Please resolve the save error before switching books.');
            return;
          }
        }
        if (!book.manuscript) book.manuscript = createEmptyManuscript();
        activeBookId = id;
        manuscriptData = book.manuscript;
        const first = getSceneItems(manuscriptData.items)[0] || null;
        activeItemId = first ? first.id : null;
        updateBookTitleUI();
        renderBinderTree();
        calculateTotalWords();
        if (first) selectItem(first.id);
        else clearEmptyBookWorkspace();
        updateGoogleDriveUI();
        switchMainView('editor');
      });
    } finally {
      setPageInert(false);
    }
  }

  function openNewBookModal() {
    if (!storageConfigured) {
      openSettings();
      return;
    }
    const modal = document.getElementById('new-book-modal');
    const field = document.getElementById('new-book-title');
    if (!modal) return;
    modal.classList.remove('hidden');
    modal.classList.add('flex');
    if (field) {
      field.value = '';
      field.focus();
    }
    initializeLucide();
  }

  function closeNewBookModal() {
    const modal = document.getElementById('new-book-modal');
    if (!modal) return;
    modal.classList.add('hidden');
    modal.classList.remove('flex');
  }

  // Book ids name files, so two books made within one millisecond must not
  // share one: the later takes the next free millisecond.
  function createBookId() {
    let stamp = Date.now();
    while (books.some((book) => book && book.id === 'book-' + stamp)) stamp += 1;
    return 'book-' + stamp;
  }

  async function createNewBook(event) {
    if (event) event.preventDefault();
    const field = document.getElementById('new-book-title');
    const title = (field ? field.value : '').trim() || 'Untitled book';
    const book = {
      id: createBookId(),
      title,
      manuscript: { title, items: ROOT_REFERENCE_SECTIONS.map((section) => createRootReferenceSection(section)) },
      modifiedAt: Date.now(),
    };
    books.push(book);
    closeNewBookModal();
    await openBook(book.id);
    await saveStateToStorage();
  }

  function getCopiedBookTitle(title) {
    const base = (title || 'Untitled book') + ' (Copy)';
    const taken = new Set(books.map((book) => getBookDisplayTitle(book).trim().toLocaleLowerCase()));
    if (!taken.has(base.toLocaleLowerCase())) return base;
    for (let number = 2; ; number += 1) {
      const candidate = base + ' ' + number;
      if (!taken.has(candidate.toLocaleLowerCase())) return candidate;
    }
  }

  async function copyBookFromLibrary(id) {
    if (!storageConfigured) {
      openSettings();
      return;
    }
    const source = books.find((book) => book && book.id === id);
    if (!source || !source.manuscript) return;
    const title = getCopiedBookTitle(source.title || source.manuscript.title);
    const manuscript = JSON.parse(JSON.stringify(source.manuscript));
    manuscript.title = title;
    ensureRootReferenceSections(manuscript);
    const book = { id: createBookId(), title, manuscript, modifiedAt: Date.now() };
    books.push(book);
    await openBook(book.id);
    await saveStateToStorage();
  }

  // ---- Book title ------------------------------------------------------------

  function updateBookTitleUI() {
    const hasBook = getActiveBookEntry() !== null;
    const title = (manuscriptData && manuscriptData.title) || (hasBook ? 'Untitled book' : 'No book open');
    for (const id of ['project-title', 'binder-book-title']) {
      const element = document.getElementById(id);
      if (!element) continue;
      element.textContent = title;
      enableTruncationTooltip(element, title);
    }
    const rename = document.getElementById('binder-book-rename');
    if (rename) {
      rename.disabled = !hasBook;
      rename.classList.toggle('opacity-40', !hasBook);
      rename.classList.toggle('cursor-not-allowed', !hasBook);
    }
  }

  function startBookTitleRename() {
    if (!getActiveBookEntry()) return;
    const field = document.getElementById('binder-book-title-input');
    if (!field) return;
    field.value = (manuscriptData && manuscriptData.title) || 'Untitled book';
    document.getElementById('binder-book-title')?.classList.add('hidden');
    document.getElementById('binder-book-rename')?.classList.add('hidden');
    field.classList.remove('hidden');
    field.focus();
    field.select();
  }

  function handleBookTitleRenameKey(event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.target.blur();
      // A page without window focus may not deliver the blur event.
      finishBookTitleRename();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finishBookTitleRename(true);
    }
  }

  function finishBookTitleRename(cancel = false) {
    const field = document.getElementById('binder-book-title-input');
    if (!field || field.classList.contains('hidden')) return;
    // Hide first, so that the blur which hiding may cause finds nothing to do.
    field.classList.add('hidden');
    document.getElementById('binder-book-title')?.classList.remove('hidden');
    document.getElementById('binder-book-rename')?.classList.remove('hidden');
    const title = field.value.trim();
    if (!cancel && title && getActiveBookEntry() && manuscriptData) {
      manuscriptData.title = title;
      syncActiveBook();
      updateBookTitleUI();
      saveStateToStorage();
    }
  }

  // ---- Deleting --------------------------------------------------------------

  function deleteBookFromLibrary(id) {
    const book = books.find((entry) => entry && entry.id === id);
    if (!book) return;
    pendingDeletionId = null;
    pendingBookId = id;
    const heading = document.getElementById('delete-modal-title');
    const name = document.getElementById('delete-item-name');
    if (heading) heading.textContent = 'Delete book?';
    if (name) name.textContent = '“' + (getBookDisplayTitle(book) || 'Untitled book') + '”';
    openDeleteModal();
  }

  // The book branch of the shared delete confirmation.
  async function confirmBookDeletion() {
    const id = pendingBookId;
    if (!id) return;
    if (storageConfigured) {
      try {
        await nativeBridge.invoke('delete_book', { bookId: id });
      } catch (error) {
        console.warn('Secure book deletion failed.', error);
        setSaveIndicator('error');
        return;
      }
    }
    books = books.filter((book) => book && book.id !== id);
    if (activeBookId === id) {
      activeBookId = null;
      activeItemId = null;
      manuscriptData = createEmptyManuscript();
      updateBookTitleUI();
      renderBinderTree();
      calculateTotalWords();
      clearEmptyBookWorkspace();
    }
    closeDeleteModal();
    const saving = saveStateToStorage();
    renderBookLibrary();
    await saving;
  }

  // ---- Drive buttons ---------------------------------------------------------

  async function removeBookFromGoogleDrive(bookId, title) {
    const invoke = nativeBridge.invoke;
    googleDriveExcludedBookIds.add(bookId);
    updateGoogleDriveUI('Cloud backup is disabled for “' + title + '”.');
    renderBookLibrary();
    try {
      const removed = await invoke('remove_google_drive_book', { bookId });
      unremovedDriveBookIds.delete(bookId);
      updateGoogleDriveUI(removed
        ? 'Removed “' + title + '” from Google Drive. Your local book is unchanged.'
        : 'Cloud backup is disabled for “' + title + '”. No Drive copy was found.');
    } catch (error) {
      const message = String(error);
      if (DRIVE_DELETION_FAILURES.some((prefix) => message.startsWith(prefix))) {
        // No sync touches an excluded book, so only another removal can
        // delete the copies left in Drive.
        unremovedDriveBookIds.add(bookId);
        takeInGoogleDriveError(message);
        updateGoogleDriveUI('Cloud backup is disabled for “' + title + '”, but its Google Drive copy could not be removed: ' + message, { failure: true });
      } else {
        // The exclusion was not recorded; the native list says whether an
        // earlier removal had recorded it.
        try {
          googleDriveExcludedBookIds = new Set(await invoke('google_drive_excluded_books', {}));
        } catch {
          googleDriveExcludedBookIds.delete(bookId);
        }
        updateGoogleDriveUI('Cloud backup could not be disabled for “' + title + '”: ' + message, { failure: true });
      }
    }
    renderBookLibrary();
  }

  async function addBookToGoogleDrive(bookId, title) {
    if (!googleDriveConnected) {
      updateGoogleDriveUI('Connect Google Drive before adding this book.');
      return;
    }
    updateGoogleDriveUI('Adding “' + title + '” to Google Drive…');
    setAppLoading(true, 'Adding book to Google Drive…');
    try {
      await nativeBridge.invoke('add_google_drive_book', { bookId });
      googleDriveExcludedBookIds = new Set(await nativeBridge.invoke('google_drive_excluded_books', {}));
      unremovedDriveBookIds.delete(bookId);
      updateGoogleDriveUI('Added “' + title + '” to Google Drive. It will be included in future library syncs.');
    } catch (error) {
      showGoogleDriveSyncError(error);
    } finally {
      setAppLoading(false);
      renderBookLibrary();
    }
  }

  Object.assign(window, {
    goHome, setHomeButtonState, renderBookLibrary, getBookDisplayTitle, openBook, openNewBookModal,
    closeNewBookModal, createNewBook, copyBookFromLibrary, getCopiedBookTitle, updateBookTitleUI,
    startBookTitleRename, handleBookTitleRenameKey, finishBookTitleRename, deleteBookFromLibrary,
    confirmBookDeletion, getDocumentPreview, getLibraryLastPagePreview, formatEditedTime,
  });
})();
