// The workspace: selecting an item, switching between the editor and the
// corkboard, the panes' defaults by window width, the pane toggles, the
// compact-width backdrop and focus mode.
(() => {
  'use strict';

  let responsiveLayoutBand = null;

  const COMPACT_LAYOUT_WIDTH = 770;
  const MEDIUM_LAYOUT_WIDTH = 990;
  const VIEW_SEGMENT_PRESSED_CLASSES = Object.freeze(['bg-white', 'shadow-sm', 'text-zinc-900', 'dark:bg-zinc-700', 'dark:text-zinc-50']);
  const VIEW_SEGMENT_PLAIN_CLASSES = Object.freeze(['text-zinc-500', 'dark:text-zinc-400']);
  const CORKBOARD_DISABLED_CLASSES = Object.freeze(['opacity-40', 'cursor-not-allowed']);

  function getResponsiveLayoutBand(width) {
    if (width < COMPACT_LAYOUT_WIDTH) return 'compact';
    if (width < MEDIUM_LAYOUT_WIDTH) return 'medium';
    return 'wide';
  }

  // ---- Selection ------------------------------------------------------------

  // A card of the corkboard selects its document without a rebuild, so the
  // card's field keeps its focus.
  function selectItem(id, { refreshCorkboard = true } = {}) {
    const item = manuscriptData ? findItemById(id) : null;
    if (!item) return;
    activeItemId = id;
    if (findReferenceRoot(id) && activeView === 'corkboard') switchMainView('editor');
    updateCorkboardAvailability();
    expandBinderAncestors(id);
    renderBinderTree();
    revealActiveBinderItem();

    const title = document.getElementById('primary-title-input');
    const editor = document.getElementById('primary-editor');
    if (item.type === 'scene' || item.type === 'reference') {
      setPrimaryEditorEditable(true);
      if (title) title.value = item.title ?? '';
      // Stored bodies come from book files: only sanitized markup enters the page.
      if (editor) editor.innerHTML = sanitizeEditorHtml(item.content ?? '');
      applyTypographySettings();
      applySavedBodyFormatting(item);
      applySavedTitleFormatting(item);
      // The toolbar shows the document just loaded, not the one before it.
      updateToolbarFormattingState();
      updateWordStats(getStoredBodyText(item.content));
      if (editor) measureEditorBlocksSoon(editor);
      markSurfacesInStepWhenSame();
    } else {
      if (title) title.value = '';
      if (editor) editor.innerHTML = '';
      setPrimaryEditorEditable(false, false, EDITOR_FOLDER_MESSAGE);
      updateWordStats('');
    }
    updateInspectorUI(item);
    if (activeView === 'corkboard' && refreshCorkboard) renderCorkboard();
  }

  function isActiveItemInReferenceSection() {
    return activeItemId != null && Boolean(manuscriptData) && Boolean(findReferenceRoot(activeItemId));
  }

  function setViewSegmentPressed(button, isPressed) {
    if (!button) return;
    button.classList.remove(...VIEW_SEGMENT_PRESSED_CLASSES, ...VIEW_SEGMENT_PLAIN_CLASSES);
    button.classList.add(...(isPressed ? VIEW_SEGMENT_PRESSED_CLASSES : VIEW_SEGMENT_PLAIN_CLASSES));
    button.setAttribute('aria-pressed', isPressed ? 'true' : 'false');
  }

  function switchMainView(mode) {
    if (mode === 'corkboard' && isActiveItemInReferenceSection()) {
      updateCorkboardAvailability();
      return;
    }
    if (mode !== 'corkboard') clearCorkboardPointerDrag();
    activeView = mode;
    document.body.classList.remove('home-page', 'settings-page');
    document.getElementById('view-settings')?.classList.add('hidden');
    document.getElementById('view-home')?.classList.add('hidden');
    setHomeButtonState(false);

    const isEditor = mode === 'editor';
    document.getElementById('view-editor')?.classList.toggle('hidden', !isEditor);
    document.getElementById('view-corkboard')?.classList.toggle('hidden', isEditor);
    setViewSegmentPressed(document.getElementById('btn-view-editor'), isEditor);
    setViewSegmentPressed(document.getElementById('btn-view-corkboard'), !isEditor);
    if (!isEditor) renderCorkboard();
    updateCorkboardAvailability();
  }

  function updateCorkboardAvailability() {
    const button = document.getElementById('btn-view-corkboard');
    if (!button) return;
    const isUnavailable = isActiveItemInReferenceSection();
    const title = isUnavailable ? 'Corkboard is unavailable for reference sections' : 'Corkboard';
    button.disabled = isUnavailable;
    button.setAttribute('aria-disabled', isUnavailable ? 'true' : 'false');
    button.classList.toggle(CORKBOARD_DISABLED_CLASSES[0], isUnavailable);
    button.classList.toggle(CORKBOARD_DISABLED_CLASSES[1], isUnavailable);
    button.setAttribute('title', title);
  }

  function expandBinderAncestors(id) {
    let parent = findParentFolder(id);
    while (parent) {
      parent.expanded = true;
      parent = findParentFolder(parent.id);
    }
  }

  function revealActiveBinderItem() {
    requestAnimationFrame(() => {
      const row = document.querySelector('#binder-tree .binder-selected-item, #binder-reference-tree .binder-selected-item')
        || document.querySelector('#binder-reference-tree .binder-section--selected');
      if (row && typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    });
  }

  // ---- Panes ----------------------------------------------------------------

  function isPaneOpen(id) {
    const pane = document.getElementById(id);
    return Boolean(pane) && !pane.classList.contains('hidden');
  }

  function setPaneOpen(id, isOpen) {
    const pane = document.getElementById(id);
    if (!pane) return;
    pane.classList.toggle('hidden', !isOpen);
    if (id === 'sidebar') {
      document.querySelectorAll('[data-sidebar-toggle]')
        .forEach((button) => button.setAttribute('aria-expanded', isOpen ? 'true' : 'false'));
    }
  }

  function applyResponsivePaneDefaults() {
    const width = window.innerWidth;
    const band = getResponsiveLayoutBand(width);
    if (band !== responsiveLayoutBand) {
      if (band === 'compact') {
        setPaneOpen('sidebar', false);
        setPaneOpen('inspector', false);
      } else if (band === 'medium') {
        setPaneOpen('inspector', false);
      }
      responsiveLayoutBand = band;
    }
    const sidebar = document.getElementById('sidebar');
    if (sidebar && sidebar.style.width) {
      setSidebarWidth(parseFloat(sidebar.style.width), { persist: false });
    }
    updateMobilePaneBackdrop();
    closeSplitScreenWhenNarrow();
  }

  function toggleSidebar() {
    const willOpen = !isPaneOpen('sidebar');
    setPaneOpen('sidebar', willOpen);
    if (willOpen && window.innerWidth < COMPACT_LAYOUT_WIDTH) setPaneOpen('inspector', false);
    updateMobilePaneBackdrop();
  }

  function toggleInspector() {
    const willOpen = !isPaneOpen('inspector');
    setPaneOpen('inspector', willOpen);
    if (willOpen && window.innerWidth < COMPACT_LAYOUT_WIDTH) setPaneOpen('sidebar', false);
    updateMobilePaneBackdrop();
  }

  function updateMobilePaneBackdrop() {
    const backdrop = document.getElementById('mobile-pane-backdrop');
    if (!backdrop) return;
    const isShown = window.innerWidth < COMPACT_LAYOUT_WIDTH && (isPaneOpen('sidebar') || isPaneOpen('inspector'));
    backdrop.classList.toggle('hidden', !isShown);
  }

  function closeMobilePanes() {
    if (window.innerWidth >= COMPACT_LAYOUT_WIDTH) return;
    setPaneOpen('sidebar', false);
    setPaneOpen('inspector', false);
    updateMobilePaneBackdrop();
  }

  function toggleFocusMode() {
    document.body.classList.toggle('focus-mode');
  }

  Object.assign(window, {
    selectItem, switchMainView, updateCorkboardAvailability, applyResponsivePaneDefaults,
    toggleSidebar, toggleInspector, closeMobilePanes, toggleFocusMode,
  });
})();
