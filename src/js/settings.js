// Library-wide preferences: colour themes, the editors' typography, the
// writing macros and the settings screen that edits them.
(() => {
  'use strict';

  const DEFAULT_TYPOGRAPHY = Object.freeze({
    bodyFont: 'Roboto',
    bodySize: '18px',
    titleFont: 'Merriweather',
    titleSize: '28px',
    titleWeight: '700',
  });

  const TYPOGRAPHY_FONTS = Object.freeze([
    'system-ui', 'Arial', 'Georgia', 'Times New Roman', 'Courier New', 'Borel', 'Carter One', 'Caveat',
    'Charm', 'Cormorant SC', 'Courier Prime', 'Google Sans Flex', 'Google Sans', 'Great Vibes', 'Inter',
    'Lato', 'Lexend Giga', 'Liu Jian Mao Cao', 'Lobster Two', 'Merriweather', 'Montserrat', 'Open Sans',
    'Orelega One', 'Playfair Display', 'Poppins', 'Red Hat Text', 'Roboto Slab', 'Roboto', 'Ruwudu',
    'Satisfy', 'Shadows Into Light', 'Spectral', 'Vollkorn SC', 'Zen Antique Soft', 'Zeyada',
  ]);

  const TYPOGRAPHY_SIZES = Object.freeze(['12px', '14px', '16px', '18px', '20px', '24px', '28px', '32px']);

  const THEME_NAMES = Object.freeze([
    'default-light', 'default-dark', 'warm-light', 'midnight-dark',
    'forest-light', 'spruce-dark', 'parchment-light', 'obsidian-dark',
  ]);
  const DARK_THEMES = Object.freeze(new Set(['default-dark', 'midnight-dark', 'spruce-dark', 'obsidian-dark']));
  const DEFAULT_THEME = 'warm-light';

  const SETTINGS_CATEGORIES = ['appearance', 'sync', 'macros'];
  const TAB_SELECTED_CLASSES = ['border-indigo-600', 'text-indigo-600', 'dark:border-indigo-400', 'dark:text-indigo-400'];
  const TAB_PLAIN_CLASSES = ['border-transparent', 'text-zinc-500', 'dark:text-zinc-400'];

  // One or more Unicode letters, numbers, "_" or "-".
  const MACRO_ABBREVIATION_PATTERN = /^[\p{L}\p{N}_-]+$/u;
  const TITLE_FORMATTING_PROPERTIES = ['fontFamily', 'fontSize', 'lineHeight', 'textAlign'];

  let settingsReturnView = 'editor';
  let editingTextMacroIndex = null;

  // ---- Theme ---------------------------------------------------------------

  function setTheme(name, persist = true) {
    const theme = THEME_NAMES.includes(name) ? name : DEFAULT_THEME;
    const body = document.body;
    body.classList.add('theme-palette');
    body.classList.remove(...THEME_NAMES.map((entry) => 'theme-' + entry));
    body.classList.add('theme-' + theme);
    document.documentElement.classList.toggle('dark', DARK_THEMES.has(theme));
    const select = document.getElementById('theme-select');
    if (select) {
      select.value = theme;
      refreshCustomSelect(select);
    }
    if (persist) saveStateToStorage();
  }

  function getCurrentTheme() {
    const classes = document.body.classList;
    return THEME_NAMES.find((name) => classes.contains('theme-' + name)) || DEFAULT_THEME;
  }

  // ---- Typography ----------------------------------------------------------

  function normalizeTypographySettings(stored = {}) {
    const clean = { ...DEFAULT_TYPOGRAPHY };
    if (!stored || typeof stored !== 'object') return clean;
    if (TYPOGRAPHY_FONTS.includes(stored.bodyFont)) clean.bodyFont = stored.bodyFont;
    if (TYPOGRAPHY_SIZES.includes(stored.bodySize)) clean.bodySize = stored.bodySize;
    return clean;
  }

  function applyTypographySettings() {
    // Only listed names reach a style; a stored record is cleaned first.
    const settings = normalizeTypographySettings(typographySettings);
    const title = document.getElementById('primary-title-input');
    if (title) {
      Object.assign(title.style, {
        fontFamily: "'" + DEFAULT_TYPOGRAPHY.titleFont + "', serif",
        fontSize: DEFAULT_TYPOGRAPHY.titleSize,
        fontWeight: DEFAULT_TYPOGRAPHY.titleWeight,
        lineHeight: '1.25',
        fontStyle: '',
        textDecoration: '',
        textAlign: '',
      });
    }
    for (const id of ['primary-editor', 'secondary-editor']) {
      const editor = document.getElementById(id);
      if (!editor) continue;
      Object.assign(editor.style, {
        fontFamily: "'" + settings.bodyFont + "', sans-serif",
        fontSize: settings.bodySize,
        fontWeight: '',
        fontStyle: '',
        textDecoration: '',
        textAlign: '',
        lineHeight: '',
      });
    }
    for (const [id, value] of [['toolbar-font-family', settings.bodyFont], ['toolbar-font-size', settings.bodySize]]) {
      const select = document.getElementById(id);
      if (!select) continue;
      select.value = value;
      refreshCustomSelect(select);
    }
  }

  function applySavedTitleFormatting(item) {
    const title = document.getElementById('primary-title-input');
    const formatting = item && item.titleFormatting;
    if (!title || !formatting || typeof formatting !== 'object') return;
    for (const property of TITLE_FORMATTING_PROPERTIES) {
      const value = formatting[property];
      if (typeof value === 'string') title.style[property] = value;
    }
  }

  // ---- Macros ----------------------------------------------------------------

  function cleanAbbreviation(value) {
    const text = String(value ?? '');
    return (text.startsWith('/') ? text.slice(1) : text).trim();
  }

  function isValidAbbreviation(abbreviation) {
    return MACRO_ABBREVIATION_PATTERN.test(abbreviation);
  }

  function normalizeTextMacros(stored) {
    if (!Array.isArray(stored)) return [];
    const kept = [];
    const seen = new Set();
    for (const entry of stored) {
      const record = entry && typeof entry === 'object' ? entry : {};
      const abbreviation = cleanAbbreviation(record.abbreviation);
      const text = String(record.text ?? '').trim();
      if (!isValidAbbreviation(abbreviation) || text === '' || seen.has(abbreviation)) continue;
      seen.add(abbreviation);
      kept.push({ abbreviation, text });
    }
    return kept;
  }

  function createMacroRow(macro, index) {
    const row = document.createElement('li');
    row.className = 'macro-settings-row flex items-start gap-3 rounded-lg border border-zinc-200 bg-white px-3 py-2.5 dark:border-zinc-700 dark:bg-zinc-900';
    const body = document.createElement('div');
    body.className = 'min-w-0 flex-1';
    const abbreviation = document.createElement('div');
    abbreviation.className = 'macro-settings-abbreviation font-mono text-sm font-semibold';
    abbreviation.textContent = '/' + macro.abbreviation;
    const text = document.createElement('div');
    text.className = 'macro-settings-text mt-0.5 whitespace-pre-wrap break-all text-sm text-zinc-600 dark:text-zinc-300';
    text.textContent = macro.text;
    body.append(abbreviation, text);
    const edit = createIconButton({
      label: 'Edit /' + macro.abbreviation + ' macro',
      icon: 'pencil',
      className: 'icon-button icon-button--quiet',
      onClick: () => editTextMacro(index),
    });
    const remove = createIconButton({
      label: 'Delete /' + macro.abbreviation + ' macro',
      icon: 'trash-2',
      className: 'icon-button icon-button--quiet icon-button--danger',
      onClick: () => deleteTextMacro(index),
    });
    row.append(body, edit, remove);
    return row;
  }

  function renderTextMacros(message = '') {
    const list = document.getElementById('macro-settings-list');
    const status = document.getElementById('macro-settings-message');
    if (list) {
      if (textMacros.length === 0) {
        const empty = document.createElement('li');
        empty.className = 'macro-settings-empty rounded-lg border border-dashed border-zinc-300 px-3 py-4 text-center text-sm text-zinc-500 dark:border-zinc-700 dark:text-zinc-400';
        empty.textContent = 'No writing macros yet.';
        list.replaceChildren(empty);
      } else {
        const fragment = document.createDocumentFragment();
        textMacros.forEach((macro, index) => fragment.appendChild(createMacroRow(macro, index)));
        list.replaceChildren(fragment);
      }
    }
    if (status) status.textContent = message;
    initializeLucide();
  }

  function focusAbbreviationField() {
    document.getElementById('macro-abbreviation-input')?.focus();
  }

  function addTextMacro(event) {
    if (event) event.preventDefault();
    const abbreviationInput = document.getElementById('macro-abbreviation-input');
    const textInput = document.getElementById('macro-text-input');
    if (!abbreviationInput || !textInput) return;
    const abbreviation = cleanAbbreviation(abbreviationInput.value);
    const text = textInput.value.trim();
    if (!isValidAbbreviation(abbreviation)) {
      renderTextMacros('Use letters, numbers, hyphens, or underscores in the abbreviation.');
      return;
    }
    if (text === '') {
      renderTextMacros('Enter the text this macro should insert.');
      return;
    }
    const editing = editingTextMacroIndex;
    if (textMacros.some((macro, index) => index !== editing && macro.abbreviation === abbreviation)) {
      renderTextMacros('/' + abbreviation + ' already exists.');
      return;
    }
    const macro = { abbreviation, text };
    if (editing !== null) textMacros[editing] = macro;
    else textMacros.push(macro);
    textMacros.sort((a, b) => a.abbreviation.localeCompare(b.abbreviation));
    resetTextMacroForm();
    renderTextMacros('/' + abbreviation + ' ' + (editing !== null ? 'updated' : 'added') + '.');
    saveStateToStorage();
    focusAbbreviationField();
  }

  function editTextMacro(index) {
    const macro = textMacros[index];
    if (!macro) return;
    editingTextMacroIndex = index;
    const abbreviationInput = document.getElementById('macro-abbreviation-input');
    const textInput = document.getElementById('macro-text-input');
    if (abbreviationInput) abbreviationInput.value = macro.abbreviation;
    if (textInput) textInput.value = macro.text;
    const submit = document.getElementById('macro-submit-button');
    if (submit) submit.textContent = 'Save changes';
    document.getElementById('macro-cancel-edit-button')?.classList.remove('hidden');
    focusAbbreviationField();
  }

  function deleteTextMacro(index) {
    const macro = textMacros[index];
    if (!macro) return;
    textMacros.splice(index, 1);
    if (editingTextMacroIndex === index) resetTextMacroForm();
    else if (editingTextMacroIndex !== null && editingTextMacroIndex > index) editingTextMacroIndex -= 1;
    renderTextMacros('/' + macro.abbreviation + ' deleted.');
    saveStateToStorage();
  }

  function resetTextMacroForm() {
    editingTextMacroIndex = null;
    const abbreviationInput = document.getElementById('macro-abbreviation-input');
    const textInput = document.getElementById('macro-text-input');
    if (abbreviationInput) abbreviationInput.value = '';
    if (textInput) textInput.value = '';
    const submit = document.getElementById('macro-submit-button');
    if (submit) submit.textContent = 'Add macro';
    document.getElementById('macro-cancel-edit-button')?.classList.add('hidden');
  }

  function cancelTextMacroEdit() {
    resetTextMacroForm();
    renderTextMacros();
  }

  // ---- Settings screen -------------------------------------------------------

  function setSettingsCategory(name) {
    settingsCategory = SETTINGS_CATEGORIES.includes(name) ? name : 'appearance';
    for (const category of SETTINGS_CATEGORIES) {
      const selected = category === settingsCategory;
      document.getElementById('settings-' + category + '-panel')?.classList.toggle('hidden', !selected);
      const tab = document.getElementById('settings-' + category + '-tab');
      if (!tab) continue;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.classList.remove(...TAB_SELECTED_CLASSES, ...TAB_PLAIN_CLASSES);
      tab.classList.add(...(selected ? TAB_SELECTED_CLASSES : TAB_PLAIN_CLASSES));
    }
    if (settingsCategory === 'macros') renderTextMacros();
  }

  function openSettings() {
    clearCorkboardPointerDrag();
    settingsReturnView = activeView;
    document.body.classList.remove('home-page');
    document.body.classList.add('settings-page');
    document.getElementById('view-settings')?.classList.remove('hidden');
    for (const id of ['view-home', 'view-editor', 'view-corkboard']) {
      document.getElementById(id)?.classList.add('hidden');
    }
    const select = document.getElementById('theme-select');
    if (select) {
      select.value = getCurrentTheme();
      refreshCustomSelect(select);
    }
    updateGoogleDriveUI();
    setSettingsCategory(settingsCategory);
    initializeLucide();
  }

  function closeSettings() {
    document.body.classList.remove('settings-page');
    document.getElementById('view-settings')?.classList.add('hidden');
    if (settingsReturnView === 'home') goHome();
    else switchMainView(settingsReturnView === 'corkboard' ? 'corkboard' : 'editor');
  }

  typographySettings = { ...DEFAULT_TYPOGRAPHY };

  Object.assign(window, {
    DEFAULT_TYPOGRAPHY,
    TYPOGRAPHY_FONTS,
    TYPOGRAPHY_SIZES,
    THEME_NAMES,
    DARK_THEMES,
    setTheme,
    getCurrentTheme,
    normalizeTypographySettings,
    applyTypographySettings,
    applySavedTitleFormatting,
    normalizeTextMacros,
    openSettings,
    closeSettings,
    setSettingsCategory,
    renderTextMacros,
    addTextMacro,
    editTextMacro,
    deleteTextMacro,
    resetTextMacroForm,
    cancelTextMacroEdit,
  });
})();
