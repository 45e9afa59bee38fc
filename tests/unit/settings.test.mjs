// Themes, typography, the macro editor and the settings screen on the real
// page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadStudio } from './studio-page.mjs';

const DEFAULTS = { bodyFont: 'Roboto', bodySize: '18px', titleFont: 'Merriweather', titleSize: '28px', titleWeight: '700' };

test('stored typography keeps only a listed body font and size', async () => {
  const page = await loadStudio();
  const cases = [
    [undefined, {}],
    [null, {}],
    ['Lato', {}],
    [['Lato'], {}],
    [{}, {}],
    [{ bodyFont: 'Lato', bodySize: '24px' }, { bodyFont: 'Lato', bodySize: '24px' }],
    [{ bodyFont: 'Times New Roman', bodySize: '12px' }, { bodyFont: 'Times New Roman', bodySize: '12px' }],
    [{ bodyFont: 'lato', bodySize: '24PX' }, {}],
    [{ bodyFont: ' Lato', bodySize: '24px ' }, {}],
    [{ bodyFont: "Lato'; background: url(x); '", bodySize: '18px;color:red' }, {}],
    [{ bodyFont: 'Comic Sans MS', bodySize: '19px' }, {}],
    [{ bodyFont: 42, bodySize: 24 }, {}],
    [{ bodyFont: null, bodySize: null }, {}],
    [{ titleFont: 'Lato', titleSize: '12px', titleWeight: '300', extra: 'x' }, {}],
  ];
  for (const [stored, changes] of cases) {
    page.window.__stored = stored;
    const clean = page.value('normalizeTypographySettings(window.__stored)');
    assert.deepEqual(clean, { ...DEFAULTS, ...changes }, JSON.stringify(stored));
  }
  assert.deepEqual(page.value('normalizeTypographySettings()'), DEFAULTS);
  assert.equal(page.run('Object.isFrozen(DEFAULT_TYPOGRAPHY)'), true);
  assert.equal(page.run('TYPOGRAPHY_FONTS.length'), 35);
});

test('stored macros are cleaned, deduplicated and keep their order', async () => {
  const page = await loadStudio();
  const cases = [
    [undefined, []],
    [null, []],
    ['sig', []],
    [{ abbreviation: 'sig', text: 'x' }, []],
    [
      [{ abbreviation: '/sig', text: ' Best wishes ' }, { abbreviation: 'sig', text: 'second' }],
      [{ abbreviation: 'sig', text: 'Best wishes' }],
    ],
    [
      [{ abbreviation: 'zz', text: 'last' }, { abbreviation: 'aa', text: 'first' }, { abbreviation: 'Aa', text: 'case' }],
      [{ abbreviation: 'zz', text: 'last' }, { abbreviation: 'aa', text: 'first' }, { abbreviation: 'Aa', text: 'case' }],
    ],
    [
      [
        { abbreviation: 'my sig', text: 'blank inside' },
        { abbreviation: 'blank', text: '   ' },
        { abbreviation: ' /lead', text: 'blank before the slash' },
        { abbreviation: '//two', text: 'two slashes' },
        { abbreviation: 'a/b', text: 'slash inside' },
        { abbreviation: '', text: 'empty' },
        { text: 'missing' },
        { abbreviation: 'gone', text: null },
        null,
        'sig',
        { abbreviation: '😀', text: 'emoji' },
        { abbreviation: 'x.y', text: 'dot' },
      ],
      [],
    ],
    [
      [
        { abbreviation: '/ trimmed ', text: 'after the slash' },
        { abbreviation: 'Grüße', text: 'letters' },
        { abbreviation: 'δοκιμή', text: 'greek' },
        { abbreviation: '١٢٣', text: 'arabic digits' },
        { abbreviation: 'a_b-c9', text: 'mixed' },
        { abbreviation: 12, text: 34 },
        { abbreviation: 'extra', text: 'fields', id: 7, html: '<b>' },
      ],
      [
        { abbreviation: 'trimmed', text: 'after the slash' },
        { abbreviation: 'Grüße', text: 'letters' },
        { abbreviation: 'δοκιμή', text: 'greek' },
        { abbreviation: '١٢٣', text: 'arabic digits' },
        { abbreviation: 'a_b-c9', text: 'mixed' },
        { abbreviation: '12', text: '34' },
        { abbreviation: 'extra', text: 'fields' },
      ],
    ],
  ];
  for (const [stored, expected] of cases) {
    page.window.__stored = stored;
    assert.deepEqual(page.value('normalizeTextMacros(window.__stored)'), expected, JSON.stringify(stored));
  }
  // No length limits on stored values.
  page.window.__stored = [{ abbreviation: 'a'.repeat(60), text: 'b'.repeat(2000) }];
  assert.equal(page.value('normalizeTextMacros(window.__stored)').length, 1);
});

test('themes switch the palette class, the dark root and the select without a change event or a save', async () => {
  const page = await loadStudio({ handlers: { save_book: () => null } });
  const select = page.byId('theme-select');
  page.run('initializeCustomSelects()');
  let changes = 0;
  select.addEventListener('change', () => { changes += 1; });
  const root = page.document.documentElement;
  const body = page.document.body;
  const trigger = () => select.parentElement.querySelector('.custom-select-label').textContent;

  for (const [name, shown, dark, label] of [
    ['obsidian-dark', 'obsidian-dark', true, 'Obsidian & Neon Slate — Dark'],
    ['forest-light', 'forest-light', false, 'Misty Forest'],
    ['midnight-dark', 'midnight-dark', true, 'Midnight Ink — Dark'],
    ['warm-light x', 'warm-light', false, 'Warm Ivory Paper'],
    [null, 'warm-light', false, 'Warm Ivory Paper'],
    ['theme-palette', 'warm-light', false, 'Warm Ivory Paper'],
  ]) {
    page.window.__name = name;
    page.run('setTheme(window.__name, false)');
    assert.equal(page.run('getCurrentTheme()'), shown, String(name));
    assert.equal(root.classList.contains('dark'), dark, String(name));
    assert.ok(body.classList.contains('theme-palette'));
    assert.deepEqual([...body.classList].filter((c) => c.startsWith('theme-') && c !== 'theme-palette'), ['theme-' + shown]);
    assert.equal(select.value, shown);
    assert.equal(trigger(), label);
  }
  assert.equal(changes, 0);
  assert.deepEqual(page.callNames(), []);

  page.run("storageConfigured = true; manuscriptData = createEmptyManuscript(); books = [{ id: 'book-1', title: 'B', manuscript: manuscriptData, modifiedAt: 1 }]; activeBookId = 'book-1';");
  await page.run("setTheme('spruce-dark')");
  await page.run('saveCoordinatorReady.then((queue) => queue.drain())');
  const saves = page.calls.filter((call) => call.name === 'save_book');
  assert.equal(saves.length, 1);
  assert.equal(JSON.parse(saves[0].args.book).settings.theme, 'spruce-dark');
  body.classList.remove('theme-spruce-dark');
  assert.equal(page.run('getCurrentTheme()'), 'warm-light', 'no theme class reads as the default');
  assert.deepEqual(page.errors, []);
});

test('typography reaches the editors and toolbar through style properties; saved title styles copy four keys', async () => {
  const page = await loadStudio();
  page.run('initializeCustomSelects()');
  let changes = 0;
  for (const id of ['toolbar-font-family', 'toolbar-font-size']) page.byId(id).addEventListener('change', () => { changes += 1; });
  const title = page.byId('primary-title-input');
  const primary = page.byId('primary-editor');
  const secondary = page.byId('secondary-editor');
  primary.style.fontWeight = '700';
  primary.style.lineHeight = '2';
  title.style.textAlign = 'center';
  title.style.fontStyle = 'italic';

  page.run("typographySettings = normalizeTypographySettings({ bodyFont: 'Lato', bodySize: '24px', titleFont: 'Zeyada' }); applyTypographySettings();");
  const family = (element) => element.style.fontFamily.replace(/["']/g, '');
  for (const editor of [primary, secondary]) {
    assert.equal(family(editor), 'Lato, sans-serif');
    assert.equal(editor.style.fontSize, '24px');
    assert.equal(editor.style.fontWeight, '');
    assert.equal(editor.style.lineHeight, '');
  }
  assert.equal(family(title), 'Merriweather, serif');
  assert.equal(title.style.fontSize, '28px');
  assert.equal(title.style.fontWeight, '700');
  assert.equal(title.style.lineHeight, '1.25');
  assert.equal(title.style.textAlign, '');
  assert.equal(title.style.fontStyle, '');
  assert.equal(page.byId('toolbar-font-family').value, 'Lato');
  assert.equal(page.byId('toolbar-font-size').value, '24px');
  assert.equal(page.byId('toolbar-font-size').parentElement.querySelector('.custom-select-label').textContent, '24 px');
  assert.equal(changes, 0);

  // A record set behind the cleaner's back still only reaches styles through it.
  page.run("typographySettings = { bodyFont: \"x'; background-image: url(http://127.0.0.1:9/t)\", bodySize: 'calc(1px)' }; applyTypographySettings();");
  assert.equal(family(primary), 'Roboto, sans-serif');
  assert.equal(primary.style.fontSize, '18px');
  assert.equal(primary.getAttribute('style').includes('url'), false);

  page.window.__item = {
    titleFormatting: {
      fontFamily: "'Lato', sans-serif",
      fontSize: '40px',
      lineHeight: 1.5,
      textAlign: 'right',
      cssText: 'background-image: url(http://127.0.0.1:9/x)',
      backgroundImage: 'url(http://127.0.0.1:9/y)',
      color: 'red',
    },
  };
  page.run('applyTypographySettings(); applySavedTitleFormatting(window.__item)');
  assert.equal(family(title), 'Lato, sans-serif');
  assert.equal(title.style.fontSize, '40px');
  assert.equal(title.style.lineHeight, '1.25', 'a number is not a stored style');
  assert.equal(title.style.textAlign, 'right');
  assert.equal(title.style.color, '');
  assert.equal(title.getAttribute('style').includes('url'), false);
  for (const item of [null, {}, { titleFormatting: 'font-size: 90px' }]) {
    page.window.__item = item;
    page.run('applySavedTitleFormatting(window.__item)');
  }
  assert.equal(title.style.fontSize, '40px');
  assert.deepEqual(page.errors, []);
});

test('the macro editor adds, edits, deletes and sorts, with its messages', async () => {
  const page = await loadStudio({ handlers: { save_book: () => null } });
  page.run("storageConfigured = true; manuscriptData = createEmptyManuscript(); books = [{ id: 'book-1', title: 'B', manuscript: manuscriptData, modifiedAt: 1 }]; activeBookId = 'book-1';");
  page.run("openSettings(); setSettingsCategory('macros')");
  const abbreviation = page.byId('macro-abbreviation-input');
  const text = page.byId('macro-text-input');
  const message = () => page.text('macro-settings-message');
  const macros = () => page.value('textMacros');
  const rows = () => [...page.byId('macro-settings-list').children].map((row) => row.textContent);
  const submit = (a, t) => {
    abbreviation.value = a;
    text.value = t;
    // Markup handlers do not run in this window; the form's handler is called.
    const event = new page.window.Event('submit', { cancelable: true });
    page.window.__event = event;
    page.run('addTextMacro(window.__event)');
    assert.equal(event.defaultPrevented, true);
  };
  assert.deepEqual(rows(), ['No writing macros yet.']);

  submit('/sig', '  Best wishes  ');
  assert.equal(message(), '/sig added.');
  assert.deepEqual(macros(), [{ abbreviation: 'sig', text: 'Best wishes' }]);
  assert.equal(abbreviation.value, '');
  assert.equal(page.document.activeElement, abbreviation);

  for (const [a, t, expected] of [
    ['sig', 'again', '/sig already exists.'],
    ['/sig', 'again', '/sig already exists.'],
    ['my sig', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
    ['a/b', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
    ['/', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
    ['ok', '   ', 'Enter the text this macro should insert.'],
  ]) {
    submit(a, t);
    assert.equal(message(), expected, a);
    assert.equal(macros().length, 1);
  }

  submit('Sig', 'Capital');
  submit('addr', '1 Road');
  submit('zeta', '<img src=x onerror="window.__ran = true">');
  assert.equal(message(), '/zeta added.');
  assert.deepEqual(macros().map((m) => m.abbreviation), ['addr', 'sig', 'Sig', 'zeta']);
  assert.equal(page.byId('macro-settings-list').querySelector('img'), null);
  assert.ok(rows()[3].includes('<img src=x'));
  assert.equal(page.window.__ran, undefined);
  const labels = [...page.byId('macro-settings-list').querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));
  assert.deepEqual(labels.slice(0, 2), ['Edit /addr macro', 'Delete /addr macro']);

  // Edit "sig" (position 1), then delete "addr" above it: the form follows it.
  page.run('editTextMacro(1)');
  assert.equal(abbreviation.value, 'sig');
  assert.equal(page.text('macro-submit-button'), 'Save changes');
  assert.equal(page.byId('macro-cancel-edit-button').classList.contains('hidden'), false);
  page.run('deleteTextMacro(0)');
  assert.equal(message(), '/addr deleted.');
  submit('Sig', 'clash');
  assert.equal(message(), '/Sig already exists.');
  submit('sig', 'Kind regards');
  assert.equal(message(), '/sig updated.');
  assert.deepEqual(macros(), [
    { abbreviation: 'sig', text: 'Kind regards' },
    { abbreviation: 'Sig', text: 'Capital' },
    { abbreviation: 'zeta', text: '<img src=x onerror="window.__ran = true">' },
  ]);
  assert.equal(page.text('macro-submit-button'), 'Add macro');

  // Renaming under edit re-sorts; deleting the edited macro resets the form.
  page.run('editTextMacro(2)');
  submit('alpha', 'moved');
  assert.deepEqual(macros().map((m) => m.abbreviation), ['alpha', 'sig', 'Sig']);
  page.run('editTextMacro(1)');
  page.run('deleteTextMacro(1)');
  assert.equal(page.text('macro-submit-button'), 'Add macro');
  assert.equal(abbreviation.value, '');
  page.run('editTextMacro(1)');
  page.run('cancelTextMacroEdit()');
  assert.equal(abbreviation.value, '');
  assert.equal(message(), '');
  assert.equal(page.byId('macro-cancel-edit-button').classList.contains('hidden'), true);

  await page.run('saveCoordinatorReady.then((queue) => queue.drain())');
  const saves = page.calls.filter((call) => call.name === 'save_book');
  assert.equal(saves.length, 8, 'four additions, two edits and two deletions');
  assert.deepEqual(JSON.parse(saves.at(-1).args.book).settings.macros, [
    { abbreviation: 'alpha', text: 'moved' },
    { abbreviation: 'Sig', text: 'Capital' },
  ]);
  assert.deepEqual(page.errors, []);
});

test('the settings screen remembers its tab and return view and writes nothing', async () => {
  const page = await loadStudio({ handlers: { save_book: () => null } });
  const visible = (id) => !page.byId(id).classList.contains('hidden');
  const body = page.document.body;

  page.run("activeView = 'corkboard'; openSettings('ignored')");
  assert.ok(body.classList.contains('settings-page'));
  assert.ok(!body.classList.contains('home-page'));
  assert.ok(visible('view-settings'));
  for (const id of ['view-home', 'view-editor', 'view-corkboard']) assert.ok(!visible(id), id);
  assert.ok(visible('settings-appearance-panel'));
  assert.equal(page.byId('settings-appearance-tab').getAttribute('aria-selected'), 'true');

  page.run("setSettingsCategory('macros')");
  assert.deepEqual(['appearance', 'sync', 'macros'].map((c) => visible('settings-' + c + '-panel')), [false, false, true]);
  assert.deepEqual(['appearance', 'sync', 'macros'].map((c) => page.byId('settings-' + c + '-tab').getAttribute('aria-selected')), ['false', 'false', 'true']);
  assert.ok(page.byId('settings-macros-tab').classList.contains('border-indigo-600'));
  assert.ok(page.byId('settings-appearance-tab').classList.contains('border-transparent'));

  page.run('closeSettings()');
  assert.equal(page.run('activeView'), 'corkboard');
  assert.ok(visible('view-corkboard'));
  assert.ok(!visible('view-settings'));
  assert.ok(!body.classList.contains('settings-page'));

  page.run("goHome(); openSettings()");
  assert.ok(visible('settings-macros-panel'), 'the tab stays');
  page.run("setSettingsCategory('nonsense')");
  assert.ok(visible('settings-appearance-panel'));
  page.run('closeSettings()');
  assert.ok(visible('view-home'));
  assert.ok(body.classList.contains('home-page'));

  page.run("switchMainView('editor'); openSettings(); closeSettings()");
  assert.ok(visible('view-editor'));
  assert.deepEqual(page.callNames(), []);
  assert.deepEqual(page.errors, []);
});

test('loading a library applies its settings and resets a pending macro edit', async () => {
  let macros = [{ abbreviation: 'a', text: 'first' }, { abbreviation: 'b', text: 'second' }];
  const record = () => JSON.stringify({
    book: { id: 'book-1', title: 'B', modifiedAt: 5, manuscript: { title: 'B', items: [] } },
    settings: { typography: { bodyFont: 'Inter', bodySize: '14px' }, theme: 'default-dark', macros },
  });
  const page = await loadStudio({ handlers: { load_books: () => [record()], save_book: () => null } });
  page.run('storageConfigured = true; initializeCustomSelects()');
  await page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
  assert.equal(page.run('getCurrentTheme()'), 'default-dark');
  assert.deepEqual(page.value('typographySettings'), { ...DEFAULTS, bodyFont: 'Inter', bodySize: '14px' });
  assert.equal(page.byId('toolbar-font-size').value, '14px');

  page.run("openSettings(); setSettingsCategory('macros'); editTextMacro(1)");
  assert.equal(page.byId('macro-abbreviation-input').value, 'b');
  // Another device replaced the macros; position 1 now holds another one.
  macros = [{ abbreviation: 'c', text: 'third' }, { abbreviation: 'd', text: 'fourth' }];
  await page.run('restoreLibraryFromFolder(nativeBridge.invoke)');
  assert.equal(page.byId('macro-abbreviation-input').value, '');
  assert.equal(page.text('macro-submit-button'), 'Add macro');
  assert.deepEqual([...page.byId('macro-settings-list').querySelectorAll('.macro-settings-abbreviation')].map((el) => el.textContent), ['/c', '/d']);

  // Saving writes the current settings back.
  page.run("activeBookId = 'book-1'");
  await page.run('saveStateToStorage()');
  const saved = JSON.parse(page.invocations.find((call) => call.name === 'save_book').args.book);
  assert.deepEqual(saved.settings, {
    typography: { ...DEFAULTS, bodyFont: 'Inter', bodySize: '14px' },
    theme: 'default-dark',
    macros: [{ abbreviation: 'c', text: 'third' }, { abbreviation: 'd', text: 'fourth' }],
  });
  assert.deepEqual(page.errors, []);
});
