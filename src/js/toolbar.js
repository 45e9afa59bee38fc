// The formatting toolbar: bold, italic and underline on the body's selected
// text, the document-wide font, size, line height and alignment of the title
// or the body, the stored per-document style records and the pressed states.
(() => {
  'use strict';

  const FORMATTABLE_ITEM_TYPES = Object.freeze(['scene', 'folder', 'reference']);
  const TITLED_ITEM_TYPES = Object.freeze(['scene', 'reference']);
  const INLINE_COMMANDS = Object.freeze(['bold', 'italic', 'underline']);
  const SHORTCUT_COMMANDS = Object.freeze({ b: 'bold', i: 'italic', u: 'underline' });
  const FORMAT_BUTTONS = Object.freeze([
    ['toolbar-bold', 'bold'],
    ['toolbar-italic', 'italic'],
    ['toolbar-underline', 'underline'],
    ['toolbar-align-left', 'alignLeft'],
    ['toolbar-align-center', 'alignCenter'],
    ['toolbar-align-justify', 'alignJustify'],
  ]);
  const ALIGNMENT_BUTTONS = Object.freeze([
    ['toolbar-align-left', 'left'],
    ['toolbar-align-center', 'center'],
    ['toolbar-align-justify', 'justify'],
  ]);
  const SELECTS = Object.freeze({
    fontFamily: 'toolbar-font-family',
    fontSize: 'toolbar-font-size',
    lineHeight: 'toolbar-line-height',
  });

  let optionValues = null;

  const byId = (id) => document.getElementById(id);

  function getActiveItemOfTypes(types) {
    if (!manuscriptData || activeItemId == null) return null;
    const item = findItemById(activeItemId);
    return item && types.includes(item.type) ? item : null;
  }

  function getEditableBody() {
    const body = byId('primary-editor');
    return body && body.getAttribute('contenteditable') === 'true' ? body : null;
  }

  function scheduleToolbarRefresh() {
    requestAnimationFrame(() => updateToolbarFormattingState());
  }

  // ---- Inline styles of the selected text -----------------------------------

  function execCmd(command) {
    if (!INLINE_COMMANDS.includes(command) || !getActiveItemOfTypes(FORMATTABLE_ITEM_TYPES)) return false;
    const body = getEditableBody();
    const selection = document.getSelection();
    if (!body || !selection || selection.rangeCount === 0) return false;
    const range = selection.getRangeAt(0);
    // A caret has nothing to style: the next typed text and the paragraph
    // stay as they are.
    if (range.collapsed || !body.contains(range.commonAncestorContainer)) return false;
    body.focus({ preventScroll: true });
    document.execCommand(command, false, null);
    onEditorContentChange();
    scheduleToolbarRefresh();
    return true;
  }

  // ---- Surface-wide typography ----------------------------------------------

  function isTitleSurfaceActive() {
    return activeEditorSurface === 'title';
  }

  function applyToActiveSurface(property, value) {
    if (isTitleSurfaceActive()) return applyTitleFormatting({ [property]: value });
    return applyEditorBodyFormatting({ [property]: value });
  }

  function setEditorFontFamily(fontFamily) {
    return applyToActiveSurface('fontFamily', toFontFamilyValue(fontFamily));
  }

  function setEditorFontSize(fontSize) {
    return applyToActiveSurface('fontSize', fontSize);
  }

  function setEditorLineHeight(lineHeight) {
    if (isTitleSurfaceActive()) return applyTitleFormatting({ lineHeight });
    return applyEditorLineHeight(lineHeight);
  }

  function setEditorAlignment(alignment) {
    return applyToActiveSurface('textAlign', alignment);
  }

  function applyTitleFormatting(formatting, item = activeItemId != null ? findItemById(activeItemId) : null) {
    const title = byId('primary-title-input');
    if (!title || !item || !TITLED_ITEM_TYPES.includes(item.type)) return false;
    item.titleFormatting = { ...(item.titleFormatting || {}), ...formatting };
    for (const [property, value] of Object.entries(formatting)) title.style[property] = value;
    markDocumentEdited(item);
    scheduleAutosave();
    updateToolbarFormattingState();
    return true;
  }

  // Rebuilds the body-wide style from the first block's computed style with
  // the overrides on top, and writes it onto the body and every block.
  function applyEditorBodyFormatting(overrides = {}) {
    const item = getActiveItemOfTypes(FORMATTABLE_ITEM_TYPES);
    const body = getEditableBody();
    if (!item || !body) return false;
    const offsets = getEditorSelectionOffsets(body);

    wrapLooseBodyContent(body);
    const computed = getComputedStyle(body.firstElementChild || body);
    const record = {
      fontFamily: computed.fontFamily,
      fontSize: computed.fontSize,
      fontWeight: computed.fontWeight,
      fontStyle: computed.fontStyle,
      textDecoration: computed.textDecorationLine,
      lineHeight: computed.lineHeight,
      textAlign: computed.textAlign,
      ...overrides,
    };

    for (const block of body.children) block.removeAttribute('style');
    if (!body.firstElementChild && body.textContent.trim() !== '') {
      const block = document.createElement('div');
      while (body.firstChild) block.appendChild(body.firstChild);
      body.appendChild(block);
    }
    const blocks = Array.from(body.children);
    for (const [property, value] of Object.entries(record)) {
      body.style[property] = value;
      for (const block of blocks) block.style[property] = value;
    }
    item.bodyFormatting = record;
    for (const block of blocks) block.style.color = 'inherit';

    finishEditorStructureChange(body, offsets);
    return true;
  }

  function applyEditorTypography(property, value) {
    return applyEditorBodyFormatting({ [property]: value });
  }

  function applyEditorLineHeight(lineHeight) {
    return applyEditorBodyFormatting({ lineHeight });
  }

  // Stored records come from book files: only the body style's own keys
  // reach the element, each through its style object.
  function applySavedBodyFormatting(item) {
    const body = byId('primary-editor');
    if (!body || !item) return;
    for (const [property, value] of pickFormattingProperties(item.bodyFormatting, BODY_FORMATTING_KEYS)) {
      body.style[property] = value;
    }
  }

  function finishEditorStructureChange(surface, offsets) {
    restoreEditorSelection(surface, offsets);
    persistEditorText(surface);
    scheduleToolbarRefresh();
  }

  // ---- Toolbar state ----------------------------------------------------------

  function getOptionValues() {
    if (!optionValues) {
      const values = (id) => Array.from(byId(id)?.options ?? [], (option) => option.value);
      optionValues = {
        fontFamilies: values(SELECTS.fontFamily),
        fontSizes: values(SELECTS.fontSize),
        lineHeights: values(SELECTS.lineHeight),
      };
    }
    return optionValues;
  }

  function getFormattedSurface() {
    const title = byId('primary-title-input');
    if (isTitleSurfaceActive() && title && !title.disabled && getActiveItemOfTypes(TITLED_ITEM_TYPES)) {
      return { surface: 'title', element: title };
    }
    const body = byId('primary-editor');
    return { surface: 'body', element: body ? body.firstElementChild || body : null };
  }

  function setButtonPressed(button, isPressed) {
    const value = isPressed ? 'true' : 'false';
    if (button.getAttribute('aria-pressed') === value && button.classList.contains('is-active') === isPressed) return;
    button.classList.toggle('is-active', isPressed);
    button.setAttribute('aria-pressed', value);
  }

  function showSelectValue(id, value) {
    const select = byId(id);
    if (!select || value == null || select.value === value) return;
    select.value = value;
    refreshCustomSelect(select);
  }

  function updateToolbarFormattingState() {
    const { surface, element } = getFormattedSurface();
    if (!element) return;
    const computed = getComputedStyle(element);
    const state = decideToolbarState({
      fontWeight: computed.fontWeight,
      fontStyle: computed.fontStyle,
      textDecorationLine: computed.textDecorationLine,
      textAlign: computed.textAlign,
      fontFamily: computed.fontFamily,
      fontSize: computed.fontSize,
      lineHeight: computed.lineHeight,
    }, surface, getOptionValues());
    for (const [id, key] of FORMAT_BUTTONS) {
      const button = byId(id);
      if (button) setButtonPressed(button, state.pressed[key]);
    }
    showSelectValue(SELECTS.fontFamily, state.fontFamily);
    showSelectValue(SELECTS.fontSize, state.fontSize);
    showSelectValue(SELECTS.lineHeight, state.lineHeight);
  }

  // ---- Wiring -------------------------------------------------------------------

  function installToolbar() {
    for (const command of INLINE_COMMANDS) {
      const button = byId(`toolbar-${command}`);
      if (!button) continue;
      // The selection must stay in the body while the button is pressed.
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('click', () => execCmd(command));
    }
    for (const [id, alignment] of ALIGNMENT_BUTTONS) {
      byId(id)?.addEventListener('click', () => setEditorAlignment(alignment));
    }
    byId(SELECTS.fontFamily)?.addEventListener('change', (event) => setEditorFontFamily(event.target.value));
    byId(SELECTS.fontSize)?.addEventListener('change', (event) => setEditorFontSize(event.target.value));
    byId(SELECTS.lineHeight)?.addEventListener('change', (event) => setEditorLineHeight(event.target.value));

    document.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || typeof event.key !== 'string') return;
      const command = SHORTCUT_COMMANDS[event.key.toLowerCase()];
      const target = event.target instanceof Element ? event.target : event.target?.parentElement;
      if (!command || !target || !target.closest('#primary-editor')) return;
      event.preventDefault();
      execCmd(command);
    });
  }

  installToolbar();

  Object.assign(window, {
    execCmd,
    setEditorFontFamily,
    setEditorFontSize,
    setEditorLineHeight,
    setEditorAlignment,
    applyTitleFormatting,
    applyEditorBodyFormatting,
    applyEditorTypography,
    applyEditorLineHeight,
    applySavedBodyFormatting,
    finishEditorStructureChange,
    updateToolbarFormattingState,
  });
})();
