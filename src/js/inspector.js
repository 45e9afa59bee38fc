// The inspector: the active item's status, target word count, synopsis and
// notes, each written straight into the item.
(() => {
  'use strict';

  const DEFAULT_STATUS = 'To Do';
  const FIELD_IDS = Object.freeze(['inspector-status', 'inspector-target-words', 'inspector-synopsis', 'inspector-notes']);
  const NO_ITEM_PLACEHOLDER = 'Select a document';

  const byId = (id) => document.getElementById(id);
  // The markup's placeholders, shown again once an item is active.
  const itemPlaceholders = new Map(FIELD_IDS.filter((id) => byId(id)?.placeholder).map((id) => [id, byId(id).placeholder]));

  function getActiveItem() {
    return manuscriptData && activeItemId != null ? findItemById(activeItemId) : null;
  }

  function setFieldValue(id, value) {
    const field = byId(id);
    if (field) field.value = value;
  }

  // Without an active item nothing typed could be kept, so the fields take
  // no typing and say why.
  function setInspectorFieldsEnabled(isEnabled) {
    for (const id of FIELD_IDS) {
      const field = byId(id);
      if (!field) continue;
      field.disabled = !isEnabled;
      if (itemPlaceholders.has(id)) field.placeholder = isEnabled ? itemPlaceholders.get(id) : NO_ITEM_PLACEHOLDER;
    }
    const status = byId('inspector-status');
    if (status) refreshCustomSelect(status);
  }

  function updateInspectorUI(item) {
    if (!item) return;
    setInspectorFieldsEnabled(true);
    const kind = byId('inspector-type');
    if (kind) kind.textContent = item.type === 'scene' ? 'Document' : String(item.type ?? '');
    const status = byId('inspector-status');
    if (status) {
      status.value = item.status ? String(item.status) : DEFAULT_STATUS;
      // A status that is none of the options shows the first one.
      if (status.selectedIndex === -1) status.selectedIndex = 0;
      refreshCustomSelect(status);
    }
    setFieldValue('inspector-target-words', item.targetWords ? String(item.targetWords) : '');
    setFieldValue('inspector-synopsis', String(item.synopsis ?? ''));
    setFieldValue('inspector-notes', String(item.notes ?? ''));
  }

  // Leading digits with an optional sign, as a decimal integer; 0 when the
  // text holds none ("12.7" gives 12, "" gives 0).
  function parseTargetWords(value) {
    const match = /^\s*([+-]?\d+)/.exec(String(value ?? ''));
    if (!match) return 0;
    return Number.parseInt(match[1], 10);
  }

  function updateActiveStatus(val) {
    const item = getActiveItem();
    if (!item) return;
    item.status = val;
    markDocumentEdited(item);
    saveStateToStorage();
    renderBinderTree(getBinderFilterValue());
  }

  function updateActiveTargetWords(val) {
    const item = getActiveItem();
    if (!item) return;
    item.targetWords = parseTargetWords(val);
    markDocumentEdited(item);
    saveStateToStorage();
    const editor = byId('primary-editor');
    // The statistics bar's own count, so the badges and the bar agree.
    const words = editor ? getEditorRenderedStatistics(editor).words : 0;
    updateTargetWordCountStatus(words);
  }

  function updateActiveSynopsis(val) {
    const item = getActiveItem();
    if (!item) return;
    item.synopsis = val;
    markDocumentEdited(item);
    scheduleAutosave();
    const grid = byId('corkboard-grid');
    const card = grid
      ? Array.from(grid.querySelectorAll('[data-scene-synopsis]')).find((field) => field.getAttribute('data-scene-synopsis') === item.id)
      : null;
    if (card && card.value !== val) card.value = val;
  }

  function updateActiveNotes(val) {
    const item = getActiveItem();
    if (!item) return;
    item.notes = val;
    markDocumentEdited(item);
    saveStateToStorage();
  }

  function installInspector() {
    byId('inspector-status')?.addEventListener('change', (event) => updateActiveStatus(event.target.value));
    byId('inspector-target-words')?.addEventListener('input', (event) => updateActiveTargetWords(event.target.value));
    byId('inspector-synopsis')?.addEventListener('input', (event) => updateActiveSynopsis(event.target.value));
    byId('inspector-notes')?.addEventListener('input', (event) => updateActiveNotes(event.target.value));
  }

  installInspector();
  setInspectorFieldsEnabled(false);

  Object.assign(window, {
    parseTargetWords,
    setInspectorFieldsEnabled,
    updateInspectorUI,
    updateActiveStatus,
    updateActiveTargetWords,
    updateActiveSynopsis,
    updateActiveNotes,
  });
})();
