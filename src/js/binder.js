// The binder: the open book's tree drawn whole from the model, the title
// filter, expanding and collapsing, pointer-drag reordering and the inline
// folder rename.
(() => {
  'use strict';

  let binderRenamingFolderId = null;
  let binderPointerDrag = null;
  let suppressBinderRowClick = false;

  // A press becomes a drag once the pointer has moved this far.
  const BINDER_DRAG_THRESHOLD = 5;
  const BINDER_DROP_CLASSES = Object.freeze(['binder-drop-before', 'binder-drop-after', 'binder-drop-inside']);
  // Longest stretch of a body's markup read to name an untitled document.
  const BINDER_UNTITLED_PREVIEW_LENGTH = 4000;

  function getBinderFilterValue() {
    const field = document.getElementById('binder-search');
    return field ? field.value : '';
  }

  function filterBinderTree() {
    renderBinderTree(getBinderFilterValue());
  }

  function getManuscriptItems() {
    return manuscriptData && Array.isArray(manuscriptData.items) ? manuscriptData.items : [];
  }

  // ---- Filtering ------------------------------------------------------------

  function binderTitleMatches(item, filter) {
    return !filter || String(item.title ?? '').toLowerCase().includes(filter);
  }

  function binderHasMatchingDescendant(item, filter) {
    if (!Array.isArray(item.children)) return false;
    return item.children.some((child) => child
      && (binderTitleMatches(child, filter) || binderHasMatchingDescendant(child, filter)));
  }

  // A matched folder shows everything below it; otherwise a folder shows when
  // something below it matches, and a document or reference when it matches.
  function isBinderItemShownForFilter(item, filter, underMatchedFolder = false) {
    if (!filter || underMatchedFolder) return true;
    if (item.type === 'folder') return binderTitleMatches(item, filter) || binderHasMatchingDescendant(item, filter);
    return binderTitleMatches(item, filter);
  }

  // ---- Display --------------------------------------------------------------

  const binderPreviewCache = new Map();

  // The text of a body, read from an inert parsed copy so that nothing of the
  // stored markup runs.
  function getBinderContentPreview(content) {
    const source = String(content ?? '').slice(0, BINDER_UNTITLED_PREVIEW_LENGTH);
    if (!source) return '';
    if (binderPreviewCache.has(source)) return binderPreviewCache.get(source);
    const parsed = new DOMParser().parseFromString(source, 'text/html');
    const text = String(parsed.body ? parsed.body.textContent : '').replace(/\s+/g, ' ').trim();
    if (binderPreviewCache.size > 200) binderPreviewCache.clear();
    binderPreviewCache.set(source, text);
    return text;
  }

  function getBinderDisplayTitle(item) {
    const title = String(item.title ?? '').trim();
    if (title) return title;
    return (item.type === 'scene' && getBinderContentPreview(item.content)) || 'Untitled document';
  }

  function createBinderIcon(name, className) {
    const icon = createIconPlaceholder(name, className);
    icon.setAttribute('aria-hidden', 'true');
    return icon;
  }

  function getReferenceIconSpec(referenceType) {
    const entry = Object.hasOwn(REFERENCE_ITEM_ICONS, referenceType)
      ? REFERENCE_ITEM_ICONS[referenceType] : REFERENCE_ITEM_ICONS.notes;
    return { icon: entry.icon, color: entry.colorClass };
  }

  // ---- Rendering ------------------------------------------------------------

  function renderBinderTree(filterQuery = '') {
    const tree = document.getElementById('binder-tree');
    const referenceTree = document.getElementById('binder-reference-tree');
    if (!tree || !referenceTree) return;
    tree.replaceChildren();
    referenceTree.replaceChildren();
    const filter = String(filterQuery ?? '').trim().toLowerCase();
    const items = getManuscriptItems();

    const manuscriptItems = items.filter((item) => item && !item.rootSection);
    tree.appendChild(buildBinderTreeLevel(manuscriptItems, 0, filter, false));

    for (const entry of ROOT_REFERENCE_SECTIONS) {
      const section = items.find((item) => item && item.rootSection === entry.key);
      if (!section) continue;
      const sectionMatches = binderTitleMatches(section, filter);
      if (filter && !sectionMatches && !binderHasMatchingDescendant(section, filter)) continue;
      referenceTree.appendChild(buildBinderSection(section, filter, sectionMatches));
    }
    initializeLucide();
    focusBinderRenameInput();
  }

  function buildBinderSection(section, filter, sectionMatches) {
    const block = document.createElement('div');
    block.className = 'binder-section mt-2 border-t border-gray-200 pt-2 dark:border-zinc-800';
    const isSelected = section.id === activeItemId;
    const isOpen = Boolean(filter) || section.expanded === true;

    const header = document.createElement('div');
    header.className = 'binder-section-header flex items-center gap-1 px-2 py-1 text-[11px] font-semibold uppercase tracking-wider '
      + (isSelected ? 'binder-section--selected text-indigo-600 dark:text-indigo-400' : 'text-gray-500 dark:text-zinc-400');

    const label = `${section.expanded === true ? 'Collapse' : 'Expand'} ${section.title}`;
    const toggle = createIconButton({
      label,
      tooltip: label,
      icon: isOpen ? 'chevron-down' : 'chevron-right',
      iconClass: 'h-3.5 w-3.5',
      className: 'binder-toggle flex h-5 w-5 shrink-0 items-center justify-center rounded hover:bg-gray-200 dark:hover:bg-zinc-800',
      onClick: (event) => {
        event.stopPropagation();
        toggleBinderFolderExpanded(section);
      },
    });
    toggle.setAttribute('aria-controls', `binder-root-${section.id}`);
    toggle.setAttribute('aria-expanded', isOpen ? 'true' : 'false');

    const titleButton = document.createElement('button');
    titleButton.type = 'button';
    titleButton.className = 'binder-section-title min-w-0 flex-1 truncate text-left uppercase tracking-wider hover:text-gray-800 dark:hover:text-zinc-200';
    titleButton.textContent = section.title;
    enableTruncationTooltip(titleButton, section.title);
    titleButton.addEventListener('click', (event) => {
      event.stopPropagation();
      selectItem(section.id);
    });

    header.append(toggle, titleButton);
    block.appendChild(header);
    if (isOpen) {
      const children = buildBinderTreeLevel(Array.isArray(section.children) ? section.children : [], 0, filter, sectionMatches);
      children.id = `binder-root-${section.id}`;
      block.appendChild(children);
    }
    return block;
  }

  function buildBinderTreeLevel(items, depth, filter, underMatchedFolder) {
    const list = document.createElement('ul');
    list.className = depth === 0
      ? 'binder-level ml-3 border-l border-gray-200 pl-1 dark:border-zinc-800'
      : 'binder-level ml-4 border-l border-gray-200 pl-1 dark:border-zinc-800';
    list.setAttribute('role', 'group');
    for (const item of items) {
      if (!item || !isBinderItemShownForFilter(item, filter, underMatchedFolder)) continue;
      const entry = document.createElement('li');
      entry.appendChild(buildBinderRow(item, filter));
      const isOpen = item.type === 'folder' && (Boolean(filter) || item.expanded === true);
      if (isOpen && Array.isArray(item.children)) {
        const childrenUnderMatch = underMatchedFolder || (Boolean(filter) && binderTitleMatches(item, filter));
        entry.appendChild(buildBinderTreeLevel(item.children, depth + 1, filter, childrenUnderMatch));
      }
      list.appendChild(entry);
    }
    return list;
  }

  function buildBinderRow(item, filter) {
    const isSelected = item.id === activeItemId;
    const isRenaming = item.type === 'folder' && item.id === binderRenamingFolderId;
    const row = document.createElement('div');
    row.className = 'binder-row group relative flex min-h-[1.875rem] cursor-pointer select-none items-center gap-1.5 rounded-md px-1.5 py-1 text-sm '
      + (isSelected
        ? 'binder-selected-item bg-indigo-600 text-white'
        : 'text-gray-700 hover:bg-gray-200/70 dark:text-zinc-300 dark:hover:bg-zinc-800');
    row.setAttribute('role', 'treeitem');
    if (item.type === 'folder') row.setAttribute('aria-expanded', (Boolean(filter) || item.expanded === true) ? 'true' : 'false');
    if (isSelected) row.setAttribute('aria-selected', 'true');

    row.addEventListener('click', (event) => {
      event.stopPropagation();
      if (suppressBinderRowClick) {
        suppressBinderRowClick = false;
        return;
      }
      selectItem(item.id);
    });

    appendBinderLeadingIcons(row, item, filter, isSelected);
    row.appendChild(isRenaming ? buildBinderRenameInput(item) : buildBinderLabel(item));
    row.appendChild(buildBinderRowActions(item, isSelected));
    bindBinderRowDragAndDrop(row, item, !filter && !isRenaming);
    return row;
  }

  function appendBinderLeadingIcons(row, item, filter, isSelected) {
    if (item.type === 'reference') {
      const spec = getReferenceIconSpec(item.referenceType);
      row.appendChild(createBinderIcon(spec.icon, `ml-5 h-4 w-4 shrink-0 ${isSelected ? 'text-white' : spec.color}`));
      return;
    }
    if (item.type === 'folder') {
      const isOpen = Boolean(filter) || item.expanded === true;
      const toggle = createIconButton({
        label: `${isOpen ? 'Collapse' : 'Expand'} ${getBinderDisplayTitle(item)}`,
        icon: isOpen ? 'chevron-down' : 'chevron-right',
        iconClass: 'h-3.5 w-3.5',
        className: 'binder-toggle flex h-4 w-4 shrink-0 items-center justify-center rounded '
          + (isSelected ? 'text-white' : 'text-gray-400 hover:text-gray-700 dark:hover:text-zinc-200'),
        onClick: (event) => {
          event.stopPropagation();
          toggleBinderFolderExpanded(item);
        },
      });
      toggle.setAttribute('aria-expanded', isOpen ? 'true' : 'false');
      row.appendChild(toggle);
      row.appendChild(createBinderIcon('folder', `h-4 w-4 shrink-0 ${isSelected ? 'text-white' : 'text-amber-500'}`));
      return;
    }
    const status = createDocumentStatusIcon(item.status, true);
    status.classList.add('ml-1', 'shrink-0');
    if (isSelected) status.classList.add('text-white');
    row.appendChild(status);
    row.appendChild(createBinderIcon('file-text', `h-4 w-4 shrink-0 ${isSelected ? 'text-white' : 'text-indigo-500'}`));
  }

  function buildBinderLabel(item) {
    const text = getBinderDisplayTitle(item);
    const label = document.createElement('span');
    label.className = 'binder-label min-w-0 flex-1 truncate';
    label.textContent = text;
    enableTruncationTooltip(label, text);
    return label;
  }

  function buildBinderRenameInput(folder) {
    const input = document.createElement('input');
    input.type = 'text';
    input.maxLength = 120;
    input.value = folder.title ?? '';
    input.setAttribute('aria-label', 'Folder name');
    input.className = 'binder-rename-input min-w-0 flex-1 rounded border border-indigo-400 bg-white px-1 py-0.5 text-sm text-gray-900 outline-none focus:ring-2 focus:ring-indigo-400 dark:bg-zinc-900 dark:text-zinc-100';
    input.addEventListener('click', (event) => event.stopPropagation());
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finishBinderFolderRename(folder.id, input.value);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        cancelBinderFolderRename();
      }
    });
    input.addEventListener('blur', () => finishBinderFolderRename(folder.id, input.value));
    return input;
  }

  // Focused as soon as it is drawn, in the same task, so that keys typed
  // right after "Add folder" reach the name and not the control pressed.
  function focusBinderRenameInput() {
    if (binderRenamingFolderId == null) return;
    const input = document.querySelector('#binder-tree .binder-rename-input');
    if (!input || document.activeElement === input) return;
    input.focus();
    input.select();
  }

  function buildBinderRowActions(item, isSelected) {
    const actions = document.createElement('span');
    actions.className = 'binder-row-actions ml-auto hidden shrink-0 items-center gap-0.5 group-hover:flex';
    const tone = isSelected ? 'text-white/80 hover:text-white' : 'text-gray-400 hover:text-gray-700 dark:hover:text-zinc-200';

    const rename = createIconButton({
      icon: 'pencil',
      iconClass: 'h-3.5 w-3.5',
      className: `binder-rename-button rounded p-0.5 ${tone}`,
      onClick: (event) => {
        event.stopPropagation();
        if (item.type === 'folder') startBinderFolderRename(item.id);
        else renameItemPrompt(item.id);
      },
    });
    const remove = createIconButton({
      icon: 'trash-2',
      iconClass: 'h-3.5 w-3.5',
      className: `binder-delete-button rounded p-0.5 ${isSelected ? tone : 'text-gray-400 hover:text-rose-600'}`,
      onClick: (event) => {
        event.stopPropagation();
        deleteItem(item.id);
      },
    });

    actions.append(rename, remove);
    return actions;
  }

  function toggleBinderFolderExpanded(item) {
    item.expanded = !(item.expanded === true);
    saveStateToStorage();
    renderBinderTree(getBinderFilterValue());
  }

  function toggleBinderTree() {
    const tree = document.getElementById('binder-tree');
    const toggle = document.getElementById('binder-tree-toggle');
    if (!tree) return;
    const isShown = tree.classList.toggle('hidden') === false;
    if (toggle) {
      const label = isShown ? 'Collapse manuscript tree' : 'Expand manuscript tree';
      toggle.setAttribute('aria-expanded', isShown ? 'true' : 'false');
      toggle.setAttribute('aria-label', label);
      // A title already turned into a tooltip lives in data-tooltip.
      if (toggle.hasAttribute('data-tooltip')) toggle.setAttribute('data-tooltip', label);
      else toggle.setAttribute('title', label);
      toggle.replaceChildren(createBinderIcon(isShown ? 'chevron-down' : 'chevron-right', 'h-3.5 w-3.5'));
    }
    initializeLucide();
  }

  // ---- Inline folder rename -------------------------------------------------

  function startBinderFolderRename(id) {
    const folder = findItemById(id);
    if (!folder || folder.type !== 'folder' || folder.rootSection) return;
    binderRenamingFolderId = id;
    renderBinderTree(getBinderFilterValue());
  }

  function finishBinderFolderRename(id, value) {
    if (binderRenamingFolderId == null || binderRenamingFolderId !== id) return;
    binderRenamingFolderId = null;
    const folder = findItemById(id);
    const title = String(value ?? '').trim();
    if (folder && title && title !== folder.title) {
      folder.title = title;
      markDocumentEdited(folder);
      scheduleAutosave();
    }
    renderBinderTree(getBinderFilterValue());
    if (activeView === 'corkboard') renderCorkboard();
  }

  function cancelBinderFolderRename() {
    if (binderRenamingFolderId == null) return;
    binderRenamingFolderId = null;
    renderBinderTree(getBinderFilterValue());
  }

  // ---- Reordering -----------------------------------------------------------

  function findBinderItemLocation(id) {
    return locateBinderItem(id, getManuscriptItems(), null);
  }

  function locateBinderItem(id, items, parent) {
    if (!Array.isArray(items)) return null;
    for (let index = 0; index < items.length; index += 1) {
      const item = items[index];
      if (!item) continue;
      if (item.id === id) return { item, items, index, parent };
      const found = locateBinderItem(id, item.children, item);
      if (found) return found;
    }
    return null;
  }

  function isBinderItemReorderable(item) {
    return Boolean(item) && !item.rootSection && (item.type === 'scene' || item.type === 'folder');
  }

  function containsBinderItem(item, id) {
    if (!item || !Array.isArray(item.children)) return false;
    return item.children.some((child) => child && (child.id === id || containsBinderItem(child, id)));
  }

  // Documents drop into any folder or beside an item inside a manuscript
  // folder; folders drop beside any movable item outside their own subtree.
  // References and sections never move and never take a drop.
  function canReorderBinderItems(draggedId, targetId) {
    if (!draggedId || !targetId || draggedId === targetId) return false;
    const dragged = findBinderItemLocation(draggedId);
    const target = findBinderItemLocation(targetId);
    if (!dragged || !target) return false;
    if (!isBinderItemReorderable(dragged.item) || !isBinderItemReorderable(target.item)) return false;
    if (dragged.item.type === 'scene') {
      if (target.item.type === 'folder') return true;
      return Boolean(target.parent) && target.parent.type === 'folder' && !target.parent.rootSection;
    }
    return !containsBinderItem(dragged.item, targetId);
  }

  function reorderBinderItems(draggedId, targetId, insertAfter) {
    if (!canReorderBinderItems(draggedId, targetId)) return false;
    const dragged = findBinderItemLocation(draggedId);
    dragged.items.splice(dragged.index, 1);
    const target = findBinderItemLocation(targetId);
    if (!target) {
      dragged.items.splice(dragged.index, 0, dragged.item);
      return false;
    }
    if (dragged.item.type === 'scene' && target.item.type === 'folder') {
      if (!Array.isArray(target.item.children)) target.item.children = [];
      target.item.children.push(dragged.item);
      target.item.expanded = true;
    } else {
      target.items.splice(target.index + (insertAfter ? 1 : 0), 0, dragged.item);
    }
    saveStateToStorage();
    renderBinderTree(getBinderFilterValue());
    if (activeView === 'corkboard') renderCorkboard();
    return true;
  }

  function clearBinderDropIndicators() {
    document.querySelectorAll('.binder-drop-before, .binder-drop-after, .binder-drop-inside')
      .forEach((element) => element.classList.remove(...BINDER_DROP_CLASSES));
  }

  function findBinderDropRow(clientX, clientY) {
    const hit = document.elementFromPoint(clientX, clientY);
    return hit && hit.closest ? hit.closest('[data-binder-item-id]') : null;
  }

  function bindBinderRowDragAndDrop(row, item, allowDragAndDrop) {
    if (!allowDragAndDrop) return;
    row.dataset.binderItemId = item.id;

    row.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      if (event.target && event.target.closest && event.target.closest('button, input')) return;
      if (!isBinderItemReorderable(item)) return;
      binderPointerDrag = {
        pointerId: event.pointerId,
        itemId: item.id,
        row,
        startX: event.clientX,
        startY: event.clientY,
        didMove: false,
        targetId: null,
        insertAfter: false,
      };
      try { row.setPointerCapture(event.pointerId); } catch { /* the pointer is already gone */ }
    });

    row.addEventListener('pointermove', (event) => {
      const drag = binderPointerDrag;
      if (!drag || drag.pointerId !== event.pointerId || drag.row !== row) return;
      if (!drag.didMove) {
        if (Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < BINDER_DRAG_THRESHOLD) return;
        drag.didMove = true;
        row.classList.add('binder-dragging');
        document.body.classList.add('is-reordering-binder');
      }
      event.preventDefault();
      drag.targetId = null;
      clearBinderDropIndicators();
      const targetRow = findBinderDropRow(event.clientX, event.clientY);
      const targetId = targetRow ? targetRow.dataset.binderItemId : null;
      if (!targetId || !canReorderBinderItems(drag.itemId, targetId)) return;
      drag.targetId = targetId;
      const target = findItemById(targetId);
      if (item.type === 'scene' && target && target.type === 'folder') {
        drag.insertAfter = false;
        targetRow.classList.add('binder-drop-inside');
        return;
      }
      const bounds = targetRow.getBoundingClientRect();
      drag.insertAfter = event.clientY >= bounds.top + bounds.height / 2;
      targetRow.classList.add(drag.insertAfter ? 'binder-drop-after' : 'binder-drop-before');
    });

    const finish = (event) => {
      const drag = binderPointerDrag;
      if (!drag || drag.pointerId !== event.pointerId || drag.row !== row) return;
      try {
        if (row.hasPointerCapture && row.hasPointerCapture(event.pointerId)) row.releasePointerCapture(event.pointerId);
      } catch { /* capture already released */ }
      row.classList.remove('binder-dragging');
      document.body.classList.remove('is-reordering-binder');
      clearBinderDropIndicators();
      binderPointerDrag = null;
      if (!drag.didMove) return;
      // Swallows the click that ends this drag. When the drop rebuilt the tree
      // no click may follow, so the flag must not outlive this event.
      suppressBinderRowClick = true;
      setTimeout(() => { suppressBinderRowClick = false; }, 0);
      if (drag.targetId) reorderBinderItems(drag.itemId, drag.targetId, drag.insertAfter);
    };
    row.addEventListener('pointerup', finish);
    row.addEventListener('pointercancel', finish);
  }

  Object.assign(window, {
    renderBinderTree, filterBinderTree, getBinderFilterValue, getBinderDisplayTitle,
    toggleBinderTree, startBinderFolderRename, finishBinderFolderRename, cancelBinderFolderRename,
    findBinderItemLocation, canReorderBinderItems, reorderBinderItems,
  });
})();
