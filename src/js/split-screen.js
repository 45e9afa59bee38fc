// Split screen: a second, narrower pane beside the body with its own document
// chooser; edits in it are stored into its document. When both surfaces show
// the same document, a store from one brings the other in step, block by
// block; a closed pane catches up when it opens again.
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
    if (isSplitScreen) {
      populateSecondaryDropdown();
      catchUpSecondaryEditor();
    }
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
    secondaryBehind = false;
    markSurfacesInStepWhenSame();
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

  // The body shows the document the pane just stored: it takes the changed
  // blocks (its own typography stays on its root), and its statistics follow.
  function refreshPrimaryEditorFromStore(item) {
    const body = byId('primary-editor');
    const pane = byId('secondary-editor');
    if (!body || !pane) return;
    bringInStep(pane, body, item);
    writingCheckMarksBeingEdited = [];
    writingCheckRunId += 1;
    hideWritingTooltip();
    updateWordStatsFromEditor(body);
  }

  // The pane shows the document the body just stored: it takes the changed
  // blocks. A closed pane is left alone and catches up when it opens.
  function refreshSecondaryEditorFromStore(item) {
    if (!item || item !== getSecondaryItem()) return;
    if (!isSplitScreen) {
      secondaryBehind = true;
      return;
    }
    const body = byId('primary-editor');
    const pane = byId('secondary-editor');
    if (body && pane) bringInStep(body, pane, item);
  }

  // On opening: a pane whose document the body changed while it was closed
  // takes those changes, from the body when it still shows that document.
  function catchUpSecondaryEditor() {
    if (!secondaryBehind) return;
    const item = getSecondaryItem();
    if (!item) return;
    const body = byId('primary-editor');
    const pane = byId('secondary-editor');
    if (item.id === activeItemId && body && pane) {
      bringInStep(body, pane, item);
      secondaryBehind = false;
    } else {
      showSecondaryItem(item);
    }
  }

  // ---- Both surfaces on one document ---------------------------------------
  // The two are in step once a surface is loaded with the same text as the
  // other, or a store has brought the other after it. From then on each
  // surface notes which of its top-level nodes changed: a node whose text or
  // markup changed, a node added, and the node before a removed one (after it,
  // for the first). While the other surface has not changed and still has as
  // many top-level nodes as then, the nodes before the first and after the
  // last noted one correspond one to one, and only the nodes between are
  // copied (cleaned of check marks and sanitized). Anything else copies the
  // whole stored body. The typed surface itself is never touched.

  const surfaceWatches = new Map();
  let surfacesInStep = false;
  let surfacesInStepCount = 0;
  let secondaryBehind = false;
  const copyTemplate = document.createElement('template');

  function watchSurface(surface) {
    let watch = surfaceWatches.get(surface);
    if (watch) return watch;
    watch = { surface, changed: new WeakSet(), touched: false, observer: null };
    watch.observer = new MutationObserver((records) => noteSurfaceChanges(watch, records));
    watch.observer.observe(surface, { childList: true, characterData: true, attributes: true, subtree: true });
    surfaceWatches.set(surface, watch);
    return watch;
  }

  function noteSurfaceChanges(watch, records) {
    const { surface, changed } = watch;
    for (const record of records) {
      if (record.target === surface) {
        // The surface's own attributes (editable state, typography) are not its text.
        if (record.type !== 'childList') continue;
        for (const node of record.addedNodes) changed.add(node);
        // A gap left by a removed node is marked by the node before it.
        if (record.removedNodes.length > 0) {
          const neighbour = record.previousSibling || record.nextSibling;
          if (neighbour) changed.add(neighbour);
        }
        watch.touched = true;
        continue;
      }
      let node = record.target;
      while (node && node.parentNode !== surface) node = node.parentNode;
      if (node) changed.add(node);
      watch.touched = true;
    }
  }

  function takeSurfaceChanges(surface) {
    const watch = watchSurface(surface);
    noteSurfaceChanges(watch, watch.observer.takeRecords());
    return watch;
  }

  function forgetSurfaceChanges(surface) {
    const watch = takeSurfaceChanges(surface);
    watch.changed = new WeakSet();
    watch.touched = false;
  }

  // The markup of the given nodes without check marks.
  function cleanMarkupOf(nodes) {
    const box = document.createElement('div');
    for (const node of nodes) box.appendChild(node.cloneNode(true));
    return getCleanEditorHtml(box);
  }

  // Sanitized copies of the given nodes, as nodes of the page.
  function sanitizedCopies(nodes) {
    copyTemplate.innerHTML = sanitizeEditorHtml(cleanMarkupOf(nodes));
    return document.importNode(copyTemplate.content, true);
  }

  // Whether two surfaces hold the same top-level nodes, one for one, check
  // marks aside.
  function holdSameNodes(one, other) {
    const oneNodes = one.childNodes;
    const otherNodes = other.childNodes;
    if (oneNodes.length !== otherNodes.length) return false;
    for (let index = 0; index < oneNodes.length; index += 1) {
      const node = oneNodes[index];
      const counterpart = otherNodes[index];
      if (!node.isEqualNode(counterpart) && cleanMarkupOf([node]) !== cleanMarkupOf([counterpart])) return false;
    }
    return true;
  }

  // Called whenever either surface has been loaded. Both showing the same
  // document with the same text puts them in step, so that the next keystroke
  // in either copies only the blocks it changed. A pane that missed the body's
  // edits, or holds edits of its own that were not stored, differs and stays
  // out of step.
  function markSurfacesInStepWhenSame() {
    const item = getSecondaryItem();
    const body = byId('primary-editor');
    const pane = byId('secondary-editor');
    if (!item || item.id !== activeItemId || !body || !pane || !holdSameNodes(body, pane)) return;
    surfacesInStep = true;
    surfacesInStepCount = pane.childNodes.length;
    forgetSurfaceChanges(body);
    forgetSurfaceChanges(pane);
  }

  function bringInStep(from, to, item) {
    const source = takeSurfaceChanges(from);
    const target = takeSurfaceChanges(to);
    const fromNodes = from.childNodes;
    const toNodes = to.childNodes;
    let copied = false;
    if (surfacesInStep && !target.touched && toNodes.length === surfacesInStepCount) {
      const fromCount = fromNodes.length;
      const toCount = toNodes.length;
      let head = 0;
      while (head < fromCount && head < toCount && !source.changed.has(fromNodes[head])) head += 1;
      let tail = 0;
      while (tail < fromCount - head && tail < toCount - head && !source.changed.has(fromNodes[fromCount - 1 - tail])) tail += 1;
      const middle = Array.prototype.slice.call(fromNodes, head, fromCount - tail);
      const copies = sanitizedCopies(middle);
      if (copies.childNodes.length === middle.length) {
        const range = document.createRange();
        range.setStart(to, head);
        range.setEnd(to, toCount - tail);
        range.deleteContents();
        range.insertNode(copies);
        copied = true;
      }
    }
    if (!copied) to.innerHTML = sanitizeEditorHtml(item.content ?? '');
    surfacesInStep = to.childNodes.length === fromNodes.length;
    surfacesInStepCount = fromNodes.length;
    forgetSurfaceChanges(from);
    forgetSurfaceChanges(to);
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
    markSurfacesInStepWhenSame,
  });
})();
