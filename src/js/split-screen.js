// Split screen: a second, narrower pane beside the body with its own document
// chooser; edits in it are stored into its document. When both surfaces show
// the same document, a store from one refreshes the other.
(() => {
  'use strict';

  const SPLIT_TOGGLE_IDS = Object.freeze(['btn-split-screen', 'focus-split-control']);
  const SPLIT_PRESSED_CLASSES = Object.freeze(['bg-indigo-50', 'text-indigo-600', 'dark:bg-indigo-950', 'dark:text-indigo-400']);
  const SPLIT_SCREEN_MIN_WIDTH = 1100;

  function byId(id) {
    return document.getElementById(id);
  }

  function toggleSplitScreen() {
    isSplitScreen = !isSplitScreen;
    byId('secondary-editor-container')?.classList.toggle('hidden', !isSplitScreen);
    for (const id of SPLIT_TOGGLE_IDS) {
      const toggle = byId(id);
      if (!toggle) continue;
      if (isSplitScreen) toggle.classList.add(...SPLIT_PRESSED_CLASSES);
      else toggle.classList.remove(...SPLIT_PRESSED_CLASSES);
      toggle.setAttribute('aria-pressed', isSplitScreen ? 'true' : 'false');
    }
    if (isSplitScreen) populateSecondaryDropdown();
  }

  // Closes an open pane in a window too narrow for it.
  function closeSplitScreenWhenNarrow() {
    if (isSplitScreen && window.innerWidth < SPLIT_SCREEN_MIN_WIDTH) toggleSplitScreen();
  }

  function populateSecondaryDropdown() {
    const select = byId('secondary-scene-select');
    if (!select) return;
    const placeholder = document.createElement('option');
    placeholder.value = '';
    placeholder.textContent = 'Select document to compare...';
    const options = [placeholder];
    for (const scene of manuscriptData ? getSceneItems() : []) {
      const option = document.createElement('option');
      option.value = scene.id;
      option.textContent = scene.title ?? '';
      option.selected = scene.id === secondaryItemId;
      options.push(option);
    }
    select.replaceChildren(...options);
    if (!options.some((option) => option.selected)) placeholder.selected = true;
    refreshCustomSelect(select);
  }

  function loadSecondaryScene(id) {
    secondaryItemId = id;
    const item = manuscriptData && id ? findItemById(id) : null;
    if (!item) return;
    secondaryBookId = activeBookId;
    showSecondaryItem(item);
  }

  function showSecondaryItem(item) {
    const title = byId('secondary-title');
    const pane = byId('secondary-editor');
    if (title) title.textContent = item.title ?? '';
    // Stored bodies come from book files: only sanitized markup enters the page.
    if (pane) pane.innerHTML = sanitizeEditorHtml(item.content ?? '');
  }

  // The library was read again (a reload, a Drive download or a conflict
  // choice): the pane's book may have been replaced, so the pane takes its
  // document from the new record before it can store anything, or closes
  // when that document is gone. A caret in the pane keeps its offset.
  function reloadSecondaryFromLibrary() {
    if (secondaryItemId == null || secondaryItemId === '') return;
    const book = books.find((entry) => entry && entry.id === secondaryBookId);
    const item = book && book.manuscript ? findItemById(secondaryItemId, book.manuscript.items) : null;
    const pane = byId('secondary-editor');
    if (!item || item.type !== 'scene') {
      secondaryItemId = null;
      secondaryBookId = null;
      const title = byId('secondary-title');
      if (title) title.textContent = 'Select a document';
      if (pane) pane.replaceChildren();
      if (isSplitScreen) toggleSplitScreen();
      return;
    }
    const offsets = pane ? getEditorSelectionOffsets(pane) : null;
    showSecondaryItem(item);
    if (offsets) restoreEditorSelection(pane, offsets);
  }

  // The pane's document, while its book is the open one.
  function getSecondaryItem() {
    if (secondaryItemId == null || secondaryItemId === '' || !manuscriptData) return null;
    if (secondaryBookId !== activeBookId) return null;
    return findItemById(secondaryItemId);
  }

  function onSecondaryContentChange() {
    const item = getSecondaryItem();
    const pane = byId('secondary-editor');
    if (!item || !pane) return;
    item.content = pane.innerHTML;
    markDocumentEdited(item);
    scheduleAutosave();
    if (item.id === activeItemId) refreshPrimaryEditorFromStore(item);
  }

  // The body shows the document the pane just stored: it takes the stored text
  // (its own typography stays on its root), and its statistics follow.
  function refreshPrimaryEditorFromStore(item) {
    const body = byId('primary-editor');
    if (!body) return;
    body.innerHTML = sanitizeEditorHtml(item.content ?? '');
    writingCheckMarksBeingEdited = [];
    writingCheckRunId += 1;
    hideWritingTooltip();
    updateWordStatsFromEditor(body);
  }

  // The pane shows the document the body just stored: it takes the stored text.
  function refreshSecondaryEditorFromStore(item) {
    if (!item || item !== getSecondaryItem()) return;
    const pane = byId('secondary-editor');
    if (pane) pane.innerHTML = sanitizeEditorHtml(item.content ?? '');
  }

  function installSplitScreen() {
    for (const id of SPLIT_TOGGLE_IDS) byId(id)?.addEventListener('click', () => toggleSplitScreen());
    document.querySelector('#secondary-editor-container button[aria-label="Close split screen"]')
      ?.addEventListener('click', () => toggleSplitScreen());
    byId('secondary-scene-select')?.addEventListener('change', (event) => loadSecondaryScene(event.target.value));
    const pane = byId('secondary-editor');
    if (pane) {
      // Only plain text is pasted, as into the body: the pane stores what it shows.
      pane.addEventListener('paste', (event) => handlePlainTextPaste(event, pane));
      pane.addEventListener('input', () => {
        onSecondaryContentChange();
        updateCharacterMention(pane);
      });
    }
  }

  installSplitScreen();

  Object.assign(window, {
    toggleSplitScreen, closeSplitScreenWhenNarrow, populateSecondaryDropdown, loadSecondaryScene,
    onSecondaryContentChange, refreshSecondaryEditorFromStore, reloadSecondaryFromLibrary,
  });
})();
