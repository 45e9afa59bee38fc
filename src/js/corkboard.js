// The corkboard: one index card per document of the current folder, with the
// title and synopsis edited in place, the delete dot, and reordering by
// dragging a card by its top row.
(() => {
  'use strict';

  const DRAG_START_DISTANCE = 6;
  const CLICK_MOVE_DISTANCE = 3;
  const SLOT_REST_MS = 500;
  const CLICK_SUPPRESS_MS = 120;
  const DEFAULT_STATUS = 'To Do';

  let corkboardFolder = null;
  let corkboardPointerDrag = null;
  let suppressCorkboardCardClick = false;
  let suppressClickTimer = null;
  let cardTemplate = null;
  // Word counts by item, kept while the stored content is the same string.
  const cardWordCounts = new WeakMap();

  const byId = (id) => document.getElementById(id);

  // ---- Cards --------------------------------------------------------------------

  function element(tag, className, attributes = {}) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    return node;
  }

  // One card's markup without any of its texts; every card is a copy.
  function getCardTemplate() {
    if (cardTemplate) return cardTemplate;
    const card = element('div', 'cork-card group flex flex-col rounded-xl border border-amber-200 bg-amber-50 p-4 shadow-sm hover:shadow-lg cursor-pointer dark:border-zinc-700 dark:bg-zinc-800');
    const handle = element('div', 'mb-2 flex cursor-grab select-none items-center justify-between gap-2', {
      'data-corkboard-drag-handle': '',
      title: 'Drag to reorder document',
    });
    handle.append(
      element('span', 'text-[10px] font-bold uppercase tracking-wider text-amber-700 dark:text-amber-400'),
      element('button', 'h-3 w-3 shrink-0 rounded-full border border-red-700 bg-red-500 hover:bg-red-600', {
        type: 'button',
        'data-action': 'delete-scene',
        title: 'Delete document',
      }),
    );
    const title = element('input', 'w-full border-0 bg-transparent p-0 font-serif text-base font-semibold text-zinc-900 outline-none focus:ring-0 dark:text-zinc-50', {
      type: 'text',
      'aria-label': 'Document title',
    });
    const synopsis = element('textarea', 'mt-2 h-24 w-full resize-none border-0 bg-transparent p-0 text-sm leading-snug text-zinc-700 outline-none placeholder:text-zinc-400 focus:ring-0 dark:text-zinc-300 dark:placeholder:text-zinc-500', {
      placeholder: 'Write document synopsis...',
      'aria-label': 'Document synopsis',
    });
    const footer = element('div', 'mt-3 flex items-center justify-between gap-2 border-t border-amber-200/70 pt-2 text-[11px] text-zinc-500 dark:border-zinc-700 dark:text-zinc-400');
    footer.append(
      element('span', 'truncate whitespace-nowrap rounded-full bg-white/70 px-2 py-0.5 font-medium text-zinc-600 dark:bg-zinc-900/60 dark:text-zinc-300'),
      element('span', 'whitespace-nowrap'),
    );
    card.append(handle, title, synopsis, footer);
    cardTemplate = card;
    return card;
  }

  function getCardWordCount(scene) {
    const content = scene.content ? String(scene.content) : '';
    const known = cardWordCounts.get(scene);
    if (known && known.content === content) return known.words;
    const words = content ? countEditorWords(stripEditorTags(content)) : 0;
    cardWordCounts.set(scene, { content, words });
    return words;
  }

  // Every text enters the card as text: values and textContent only.
  function buildCorkboardCard(scene, position) {
    const card = getCardTemplate().cloneNode(true);
    const [handle, title, synopsis, footer] = card.children;
    const [label, deleteButton] = handle.children;
    const [status, words] = footer.children;
    const sceneTitle = String(scene.title ?? '');
    card.dataset.sceneId = scene.id;
    label.textContent = `Document ${position}`;
    deleteButton.setAttribute('aria-label', `Delete ${sceneTitle}`);
    title.value = sceneTitle;
    title.setAttribute('data-scene-title', scene.id);
    synopsis.value = String(scene.synopsis ?? '');
    synopsis.setAttribute('data-scene-synopsis', scene.id);
    status.textContent = scene.status ? String(scene.status) : DEFAULT_STATUS;
    words.textContent = `${getCardWordCount(scene)} words`;
    return card;
  }

  // The folder shown: the active item, the folder of an active document, or
  // the manuscript's first item when nothing is selected.
  function getCorkboardFolder() {
    if (!manuscriptData || !Array.isArray(manuscriptData.items)) return null;
    let context = activeItemId != null ? findItemById(activeItemId) : null;
    if (context && context.type === 'scene') context = findParentFolder(context.id);
    return context || manuscriptData.items[0] || null;
  }

  function renderCorkboard() {
    const grid = byId('corkboard-grid');
    if (!grid) return;
    // A rebuild replaces the card a drag holds.
    clearCorkboardPointerDrag();
    const folder = getCorkboardFolder();
    corkboardFolder = folder;
    const name = byId('corkboard-folder-name');
    const count = byId('corkboard-card-count');
    if (!folder) {
      grid.replaceChildren();
      if (name) name.textContent = 'No folder selected';
      if (count) count.textContent = '(0 documents)';
      return;
    }
    const scenes = (Array.isArray(folder.children) ? folder.children : []).filter((child) => child && child.type === 'scene');
    if (name) name.textContent = String(folder.title ?? '');
    if (count) count.textContent = `(${scenes.length} documents)`;
    const cards = document.createDocumentFragment();
    scenes.forEach((scene, index) => cards.appendChild(buildCorkboardCard(scene, index + 1)));
    grid.replaceChildren(cards);
  }

  // ---- Editing on a card -------------------------------------------------------

  function updateSceneTitleFromCard(id, value) {
    const item = findItemById(id);
    if (!item) return;
    item.title = value;
    markDocumentEdited(item);
    saveStateToStorage();
    renderBinderTree();
    if (item.id === activeItemId) {
      const title = byId('primary-title-input');
      if (title && title.value !== value) title.value = value;
    }
  }

  function updateSceneSynopsisFromCard(id, value) {
    const item = findItemById(id);
    if (!item) return;
    item.synopsis = value;
    markDocumentEdited(item);
    scheduleAutosave();
    if (item.id === activeItemId) {
      const synopsis = byId('inspector-synopsis');
      if (synopsis && synopsis.value !== value) synopsis.value = value;
    }
  }

  function selectCardScene(card) {
    selectItem(card.dataset.sceneId, { refreshCorkboard: false });
  }

  function getCardField(target) {
    return target instanceof Element ? target.closest('[data-scene-title], [data-scene-synopsis]') : null;
  }

  // ---- Reordering ------------------------------------------------------------------

  function reorderScenes(folder, draggedSceneId, targetSceneId = null, insertAfter = false) {
    if (!folder || !Array.isArray(folder.children)) return false;
    const children = computeSceneReorder(folder.children, draggedSceneId, targetSceneId, insertAfter);
    if (!children) return false;
    folder.children.splice(0, folder.children.length, ...children);
    saveStateToStorage();
    renderCorkboard();
    renderBinderTree();
    return true;
  }

  // ---- Pointer drag ----------------------------------------------------------------

  const distanceFromStart = (drag, event) => Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY);

  function startCorkboardPointerDrag(event, folder, sceneId, card) {
    if (event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || target.closest('button, select, a')) return;
    const handle = target.closest('[data-corkboard-drag-handle]');
    if (!handle || !card.contains(handle)) return;

    clearCorkboardPointerDrag();
    for (const ghost of document.querySelectorAll('.corkboard-drag-ghost')) ghost.remove();

    const rect = card.getBoundingClientRect();
    corkboardPointerDrag = {
      pointerId: event.pointerId,
      folder,
      sceneId,
      card,
      startX: event.clientX,
      startY: event.clientY,
      didMove: false,
      isOverGrid: false,
      hoverCard: null,
      dragGhost: null,
      offsetX: 0,
      offsetY: 0,
      grabOffsetX: event.clientX - rect.left,
      grabOffsetY: event.clientY - rect.top,
      originalTouchAction: card.style.touchAction,
      originalVisibility: card.style.visibility,
      originalParent: card.parentNode,
      originalNextSibling: card.nextElementSibling,
      dropTargetSceneId: null,
      insertAfter: false,
      slotKey: null,
      pendingSlotKey: null,
      slotTimer: null,
      dragAxis: null,
    };
    if (typeof card.setPointerCapture === 'function') {
      try {
        card.setPointerCapture(event.pointerId);
      } catch {
        // A pointer that is no longer active cannot be captured; the
        // document's listeners still follow it.
      }
    }
    document.addEventListener('pointermove', updateCorkboardPointerDrag);
    document.addEventListener('pointerup', finishCorkboardPointerDrag);
    document.addEventListener('pointercancel', cancelCorkboardPointerDrag);
  }

  function beginCorkboardPointerDrag(event) {
    const drag = corkboardPointerDrag;
    const { card } = drag;
    drag.didMove = true;
    drag.offsetX = drag.grabOffsetX;
    drag.offsetY = drag.grabOffsetY;
    const rect = card.getBoundingClientRect();
    card.classList.add('is-dragging');
    card.style.touchAction = 'none';
    document.getSelection()?.removeAllRanges();

    const ghost = card.cloneNode(true);
    ghost.classList.remove('is-dragging', 'hover:shadow-lg');
    ghost.classList.add('corkboard-drag-ghost');
    ghost.style.width = `${rect.width}px`;
    ghost.style.height = `${rect.height}px`;
    ghost.setAttribute('aria-hidden', 'true');
    document.body.appendChild(ghost);
    drag.dragGhost = ghost;
    moveCorkboardDragGhost(event.clientX, event.clientY);
  }

  function moveCorkboardDragGhost(x, y) {
    const drag = corkboardPointerDrag;
    if (!drag || !drag.dragGhost) return;
    drag.dragGhost.style.setProperty('--drag-x', `${x - drag.offsetX}px`);
    drag.dragGhost.style.setProperty('--drag-y', `${y - drag.offsetY}px`);
  }

  function getGridCards(grid) {
    return Array.from(grid.children).filter((child) => child.classList.contains('cork-card'));
  }

  // From geometry only, so the floating copy can never hide a card.
  function getCorkboardCardAtCursor(x, y) {
    const drag = corkboardPointerDrag;
    const grid = byId('corkboard-grid');
    if (!drag || !grid) return null;
    const cards = getGridCards(grid);
    const rects = cards.map((card) => (card === drag.card ? null : card.getBoundingClientRect()));
    const index = findNearestCorkboardCard(rects, x, y);
    return index === -1 ? null : cards[index];
  }

  function updateCorkboardPointerDrag(event) {
    const drag = corkboardPointerDrag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (!drag.didMove) {
      if (distanceFromStart(drag, event) < DRAG_START_DISTANCE) return;
      beginCorkboardPointerDrag(event);
    }
    if (!drag.dragAxis) {
      const dx = Math.abs(event.clientX - drag.startX);
      const dy = Math.abs(event.clientY - drag.startY);
      drag.dragAxis = dx >= dy ? 'horizontal' : 'vertical';
    }
    event.preventDefault();
    moveCorkboardDragGhost(event.clientX, event.clientY);

    const grid = byId('corkboard-grid');
    const box = grid ? grid.getBoundingClientRect() : null;
    drag.isOverGrid = Boolean(box) && event.clientX >= box.left && event.clientX <= box.right
      && event.clientY >= box.top && event.clientY <= box.bottom;
    if (drag.isOverGrid) {
      drag.hoverCard = getCorkboardCardAtCursor(event.clientX, event.clientY);
    } else {
      drag.hoverCard = null;
      cancelPendingCorkboardSlot();
    }
    positionCorkboardDragSlot(event.clientX, event.clientY);
  }

  function positionCorkboardDragSlot(x, y) {
    const drag = corkboardPointerDrag;
    const grid = byId('corkboard-grid');
    if (!drag || !grid) return;
    if (!drag.isOverGrid) {
      cancelPendingCorkboardSlot();
      return;
    }
    const hover = drag.hoverCard;
    if (!hover) {
      drag.dropTargetSceneId = null;
      drag.insertAfter = false;
      scheduleCorkboardSlot('end', () => {
        if (grid.lastElementChild !== drag.card) grid.appendChild(drag.card);
      });
      return;
    }
    const rect = hover.getBoundingClientRect();
    const progress = drag.dragAxis === 'vertical'
      ? (y - rect.top) / rect.height
      : (x - rect.left) / rect.width;
    const hoverId = hover.dataset.sceneId;
    const after = chooseCorkboardSlotSide(progress, hoverId === drag.dropTargetSceneId, drag.insertAfter);
    drag.dropTargetSceneId = hoverId;
    drag.insertAfter = after;
    scheduleCorkboardSlot(`${hoverId}:${after ? 'after' : 'before'}`, () => {
      if (!hover.isConnected) return;
      const reference = after ? hover.nextElementSibling : hover;
      if (reference === drag.card) return;
      hover.parentNode.insertBefore(drag.card, reference);
    });
  }

  // The other cards make room only once the pointer has rested on one slot.
  function scheduleCorkboardSlot(key, move) {
    const drag = corkboardPointerDrag;
    if (!drag || key === drag.slotKey || key === drag.pendingSlotKey) return;
    cancelPendingCorkboardSlot();
    drag.pendingSlotKey = key;
    drag.slotTimer = setTimeout(() => {
      if (corkboardPointerDrag !== drag) return;
      animateCorkboardGridReflow(move);
      drag.slotKey = key;
      drag.pendingSlotKey = null;
      drag.slotTimer = null;
    }, SLOT_REST_MS);
  }

  function cancelPendingCorkboardSlot() {
    const drag = corkboardPointerDrag;
    if (!drag) return;
    clearTimeout(drag.slotTimer);
    drag.slotTimer = null;
    drag.pendingSlotKey = null;
  }

  // Each card that the move displaces is drawn at its old place first, so
  // that its own transform transition carries it to the new one.
  function animateCorkboardGridReflow(move) {
    const drag = corkboardPointerDrag;
    const grid = byId('corkboard-grid');
    if (!grid) {
      move();
      return;
    }
    const cards = getGridCards(grid).filter((card) => !drag || card !== drag.card);
    const before = new Map(cards.map((card) => [card, card.getBoundingClientRect()]));
    move();
    const shifted = [];
    for (const card of cards) {
      const old = before.get(card);
      const now = card.getBoundingClientRect();
      const dx = old.left - now.left;
      const dy = old.top - now.top;
      if (dx === 0 && dy === 0) continue;
      card.style.transition = 'none';
      card.style.transform = `translate(${dx}px, ${dy}px)`;
      shifted.push(card);
    }
    if (shifted.length === 0) return;
    // The shifted places must be styled before the next frame clears them,
    // or no transition would run.
    void grid.offsetWidth;
    requestAnimationFrame(() => {
      for (const card of shifted) {
        card.style.transition = '';
        card.style.transform = '';
      }
    });
  }

  function finishCorkboardPointerDrag(event) {
    const drag = corkboardPointerDrag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    const { folder, sceneId, dropTargetSceneId, insertAfter, didMove, isOverGrid } = drag;
    const movedPastClick = distanceFromStart(drag, event) >= CLICK_MOVE_DISTANCE;
    if (movedPastClick) document.getSelection()?.removeAllRanges();
    clearCorkboardPointerDrag(event);
    if (didMove || movedPastClick) {
      suppressCorkboardCardClick = true;
      clearTimeout(suppressClickTimer);
      suppressClickTimer = setTimeout(() => { suppressCorkboardCardClick = false; }, CLICK_SUPPRESS_MS);
    }
    if (!didMove || !isOverGrid) return;
    reorderScenes(folder, sceneId, dropTargetSceneId, insertAfter);
  }

  function cancelCorkboardPointerDrag(event) {
    const drag = corkboardPointerDrag;
    if (!drag || event.pointerId !== drag.pointerId) return;
    clearCorkboardPointerDrag(event);
  }

  // Ends any drag without reordering: the card goes back where it stood.
  function clearCorkboardPointerDrag(event = null) {
    const drag = corkboardPointerDrag;
    if (!drag) return;
    clearTimeout(drag.slotTimer);
    const { card, originalParent, originalNextSibling } = drag;
    // Only a card that slots moved goes back: moving a node, even onto its
    // own place, would cancel the click that ends a short press.
    const isInPlace = card.parentNode === originalParent && card.nextElementSibling === originalNextSibling;
    if (originalParent && !isInPlace) {
      if (originalNextSibling && originalNextSibling.parentNode === originalParent) {
        originalParent.insertBefore(card, originalNextSibling);
      } else {
        originalParent.appendChild(card);
      }
    }
    card.classList.remove('is-dragging');
    card.style.touchAction = drag.originalTouchAction;
    card.style.visibility = drag.originalVisibility;
    if (drag.dragGhost) drag.dragGhost.remove();
    const pointerId = event && event.pointerId != null ? event.pointerId : drag.pointerId;
    if (typeof card.hasPointerCapture === 'function' && card.hasPointerCapture(pointerId)) {
      card.releasePointerCapture(pointerId);
    }
    document.removeEventListener('pointermove', updateCorkboardPointerDrag);
    document.removeEventListener('pointerup', finishCorkboardPointerDrag);
    document.removeEventListener('pointercancel', cancelCorkboardPointerDrag);
    corkboardPointerDrag = null;
  }

  // ---- Wiring: one listener per event kind on the grid -----------------------------

  function installCorkboard() {
    const grid = byId('corkboard-grid');
    if (!grid) return;
    grid.addEventListener('pointerdown', (event) => {
      const card = event.target instanceof Element ? event.target.closest('.cork-card') : null;
      if (card && card.parentNode === grid) startCorkboardPointerDrag(event, corkboardFolder, card.dataset.sceneId, card);
    });
    grid.addEventListener('click', (event) => {
      const target = event.target instanceof Element ? event.target : null;
      const card = target ? target.closest('.cork-card') : null;
      if (!card || card.parentNode !== grid) return;
      if (target.closest('[data-action="delete-scene"]')) {
        event.stopPropagation();
        deleteItem(card.dataset.sceneId);
        return;
      }
      if (getCardField(target)) return;
      if (suppressCorkboardCardClick) return;
      selectCardScene(card);
    });
    grid.addEventListener('focusin', (event) => {
      const field = getCardField(event.target);
      const card = field ? field.closest('.cork-card') : null;
      if (card && card.parentNode === grid) selectCardScene(card);
    });
    grid.addEventListener('input', (event) => {
      const field = getCardField(event.target);
      if (!field) return;
      if (field.hasAttribute('data-scene-title')) {
        updateSceneTitleFromCard(field.getAttribute('data-scene-title'), field.value);
      } else {
        updateSceneSynopsisFromCard(field.getAttribute('data-scene-synopsis'), field.value);
      }
    });
  }

  installCorkboard();

  Object.assign(window, {
    renderCorkboard,
    reorderScenes,
    updateSceneTitleFromCard,
    updateSceneSynopsisFromCard,
    clearCorkboardPointerDrag,
    startCorkboardPointerDrag,
    beginCorkboardPointerDrag,
    moveCorkboardDragGhost,
    getCorkboardCardAtCursor,
    updateCorkboardPointerDrag,
    positionCorkboardDragSlot,
    scheduleCorkboardSlot,
    cancelPendingCorkboardSlot,
    animateCorkboardGridReflow,
    finishCorkboardPointerDrag,
    cancelCorkboardPointerDrag,
  });
})();
