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

test('document previews are the text of the HTML with white space collapsed', () => {
  const cases = [
    ['<p>Hello <b>brave</b>\n  new</p><p>world</p>', 'Hello brave newworld'],
    ['<p>One</p> <p>Two</p>\n', 'One Two'],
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
