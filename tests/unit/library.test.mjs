import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './load-page.mjs';

const page = await loadPage();
const { run, window } = page;

test('copied titles take the first free " (Copy)" name, ignoring letter case', () => {
  const cases = [
    { titles: ['Draft'], source: 'Draft', expected: 'Draft (Copy)' },
    { titles: ['Draft', 'Draft (Copy)'], source: 'Draft', expected: 'Draft (Copy) 2' },
    { titles: ['Draft', 'Draft (Copy)', 'Draft (Copy) 2'], source: 'Draft', expected: 'Draft (Copy) 3' },
    { titles: ['Draft', '  draft (copy) '], source: 'Draft', expected: 'Draft (Copy) 2' },
    { titles: ['', 'Untitled book (Copy)'], source: '', expected: 'Untitled book (Copy) 2' },
    // A book without a title is known by its manuscript's title.
    { titles: [null], manuscriptTitles: ['Saga (Copy)'], source: 'Saga', expected: 'Saga (Copy) 2' },
  ];
  for (const { titles, manuscriptTitles = [], source, expected } of cases) {
    window.fixture = titles.map((title, index) => ({ id: 'book-' + index, title, manuscript: { title: manuscriptTitles[index] ?? '', items: [] } }));
    run('books = fixture');
    window.source = source;
    assert.equal(run('getCopiedBookTitle(source)'), expected, JSON.stringify(titles));
  }
});

test('document previews are the text of the HTML, blocks separated by a blank', () => {
  const cases = [
    ['<p>Hello <b>brave</b>\n  new</p><p>world</p>', 'Hello brave new world'],
    ['<p>One</p> <p>Two</p>\n', 'One Two'],
    ['<p>a letter.</p><p>Nobody had<br>told</p><ul><li>x</li><li>y</li></ul>', 'a letter. Nobody had told x y'],
    ['<img src=x onerror="window.ran=1"><script>window.ran=2</script>Tail', 'window.ran=2Tail'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [content, expected] of cases) {
    window.content = content;
    assert.equal(run('getDocumentPreview(content)'), expected);
  }
  assert.equal(window.ran, undefined, 'nothing in a preview runs');
});

test('the last page preview', () => {
  const preview = (manuscript) => {
    window.fixture = manuscript;
    return JSON.parse(run('JSON.stringify(getLibraryLastPagePreview(fixture))'));
  };
  assert.deepEqual(preview({ items: [] }), { title: 'Last page', text: 'No writing yet.' });
  const doc = (title, content) => ({ id: 's-' + title, type: 'scene', title, content });
  const book = (last) => ({ items: [{ id: 'f-1', type: 'folder', children: [doc('First', 'x'), { id: 'f-2', type: 'folder', children: [last] }] }, { id: 'f-root-notes-1', type: 'folder', rootSection: 'notes', children: [{ id: 'r-1', type: 'reference', content: 'not a page' }] }] });
  assert.deepEqual(preview(book(doc('', '<p> </p>'))), { title: 'Untitled document', text: 'No writing on this page yet.' });
  assert.deepEqual(preview(book(doc('End', '<p>The end.</p>'))), { title: 'End', text: 'The end.' });

  // 1,000 characters: the text resumes after the first blank at or after 640.
  const words = [];
  while (words.join(' ').length < 1000) words.push('w' + words.length);
  let text = words.join(' ').slice(0, 1000);
  if (text.endsWith(' ')) text = text.slice(0, -1) + 'z';
  assert.equal(text.length, 1000);
  const long = preview(book(doc('Long', '<p>' + text + '</p>')));
  const blank = text.indexOf(' ', 640);
  assert.equal(long.text, '…' + text.slice(blank + 1));
  assert.ok(long.text.length - 1 <= 359);
  // No blank after the cut: the last 360 characters.
  const solid = 'a'.repeat(1000);
  assert.equal(preview(book(doc('Solid', solid))).text, '…' + 'a'.repeat(360));
  assert.equal(preview(book(doc('Exact', 'b'.repeat(360)))).text, 'b'.repeat(360));
});

test('edited times', () => {
  const now = Date.now();
  const minute = 60_000;
  const cases = [
    [0, 'No edits yet'],
    [undefined, 'No edits yet'],
    [now - 59_000, 'Edited just now'],
    [now + 5 * minute, 'Edited just now'],
    [now - 5 * minute - 1000, 'Edited 5m ago'],
    [now - 59 * minute - 1000, 'Edited 59m ago'],
    [now - 61 * minute, 'Edited 1h ago'],
    [now - 23 * 60 * minute - 59 * minute, 'Edited 23h ago'],
  ];
  for (const [stamp, expected] of cases) {
    window.stamp = stamp;
    assert.equal(run('formatEditedTime(stamp)'), expected, String(stamp && (now - stamp)));
  }
  window.stamp = now - 25 * 60 * minute;
  const date = run('formatEditedTime(stamp)');
  assert.equal(date, 'Edited ' + new window.Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(new Date(window.stamp)));
});

test('previews are kept while the last document is unchanged; one date format serves every card', () => {
  const { HTMLTemplateElement } = window;
  const descriptor = Object.getOwnPropertyDescriptor(HTMLTemplateElement.prototype, 'innerHTML')
    || Object.getOwnPropertyDescriptor(window.Element.prototype, 'innerHTML');
  let parses = 0;
  Object.defineProperty(HTMLTemplateElement.prototype, 'innerHTML', {
    configurable: true,
    get() { return descriptor.get.call(this); },
    set(value) { if (value) parses += 1; descriptor.set.call(this, value); },
  });
  const formats = [];
  const OriginalFormat = window.Intl.DateTimeFormat;
  try {
    const last = { id: 's-2', type: 'scene', title: 'End', content: '<p>The end.</p>' };
    window.fixture = { items: [{ id: 'f-1', type: 'folder', children: [{ id: 's-1', type: 'scene', title: 'One', content: 'x' }, last] }] };
    const preview = () => JSON.parse(run('JSON.stringify(getLibraryLastPagePreview(fixture))'));
    const cases = [
      [() => {}, { title: 'End', text: 'The end.' }, 1],
      [() => {}, { title: 'End', text: 'The end.' }, 0],
      [() => { last.content = '<p>A new end.</p>'; }, { title: 'End', text: 'A new end.' }, 1],
      [() => { last.title = 'Epilogue'; }, { title: 'Epilogue', text: 'A new end.' }, 1],
      [() => {}, { title: 'Epilogue', text: 'A new end.' }, 0],
      [() => { window.fixture.items[0].children.push({ id: 's-3', type: 'scene', title: 'Epilogue', content: '<p>A new end.</p>' }); },
        { title: 'Epilogue', text: 'A new end.' }, 0],
    ];
    for (const [change, expected, parsed] of cases) {
      change();
      parses = 0;
      assert.deepEqual(preview(), expected);
      assert.equal(parses, parsed, JSON.stringify(expected));
    }
    // A caller may change the preview it got without changing the kept one.
    run('getLibraryLastPagePreview(fixture).text = "changed"');
    assert.equal(preview().text, 'A new end.');

    window.stamp = Date.now() - 40 * 24 * 60 * 60_000;
    run('formatEditedTime(stamp)');
    window.Intl.DateTimeFormat = function DateTimeFormat(...args) {
      formats.push(args);
      return new OriginalFormat(...args);
    };
    for (let card = 0; card < 5; card += 1) run('formatEditedTime(stamp - ' + card + ' * 86_400_000)');
    assert.equal(formats.length, 0);
  } finally {
    window.Intl.DateTimeFormat = OriginalFormat;
    delete HTMLTemplateElement.prototype.innerHTML;
    if (!Object.getOwnPropertyDescriptor(HTMLTemplateElement.prototype, 'innerHTML') && descriptor !== Object.getOwnPropertyDescriptor(window.Element.prototype, 'innerHTML')) {
      Object.defineProperty(HTMLTemplateElement.prototype, 'innerHTML', descriptor);
    }
  }
});

test('cards past the first screenful are left to be laid out when they near the view', () => {
  window.fixture = Array.from({ length: 30 }, (_, index) => ({
    id: 'book-' + index, title: 'Book ' + index, modifiedAt: 1_700_000_000_000 - index, manuscript: { title: '', items: [] },
  }));
  run('storageConfigured = true; books = fixture; renderBookLibrary()');
  const cards = [...window.document.querySelectorAll('#book-library-grid article')];
  assert.deepEqual(cards.map((card) => card.classList.contains('library-card--deferred')),
    Array.from({ length: 30 }, (_, index) => index >= 24));
  assert.equal(cards[0].querySelector('h3').textContent, 'Book 0');
});
