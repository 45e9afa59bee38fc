// The whole page (every classic script, the real studio.html markup) on a
// scripted bridge: start-up, creating, copying and reopening books.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadPageScripts, SRC_DIR } from './load-page-scripts.mjs';

async function loadStudio(store) {
  const markup = readFileSync(join(SRC_DIR, 'studio.html'), 'utf8');
  const scripts = [...markup.matchAll(/<script src="([^"]+)"><\/script>/g)].map((match) => match[1]);
  const html = markup.replace(/<script[^>]*><\/script>/g, '');
  const errors = [];
  const page = await loadPageScripts(scripts, {
    html,
    beforeScripts(window) {
      window.addEventListener('error', (event) => errors.push(event.message));
      window.nativeBridge = {
        invoke: async (name, args) => {
          if (name === 'storage_configured') return true;
          if (name === 'load_books') return Object.values(store);
          if (name === 'load_legacy_book') return null;
          if (name === 'save_book') { store[args.bookId] = args.book; return null; }
          throw `Command \`${name}\` not found`;
        },
        currentWindow: () => ({ addCloseRequestListener: async () => () => {} }),
      };
    },
  });
  await page.run('bootstrapApplication()');
  page.errors = errors;
  page.text = (id) => page.document.getElementById(id).textContent;
  return page;
}

test('the page starts, creates and copies books, and finds them again after a restart', async () => {
  const store = {};
  const page = await loadStudio(store);
  assert.equal(page.text('book-library-count'), '0 books');
  assert.equal(page.text('book-library-grid'), 'No books match your search.');
  assert.equal(page.document.getElementById('app-loading').style.display, 'none');
  assert.equal(page.text('project-title'), 'No book open');

  page.document.getElementById('new-book-title').value = '  <b>Bold</b> Title ';
  await page.run('createNewBook(new Event("submit"))');
  assert.equal(page.document.body.classList.contains('home-page'), false);
  assert.equal(page.text('project-title'), '<b>Bold</b> Title', 'titles enter the page as text');
  await page.run('copyBookFromLibrary(activeBookId)');
  page.run('goHome()');
  const headings = [...page.document.querySelectorAll('#book-library-grid h3')].map((heading) => heading.textContent);
  assert.deepEqual(headings.sort(), ['<b>Bold</b> Title', '<b>Bold</b> Title (Copy)']);
  assert.equal(page.document.querySelector('#book-library-grid b'), null);
  assert.deepEqual(page.errors, []);

  const restarted = await loadStudio(store);
  assert.equal(restarted.text('book-library-count'), '2 books');
  // The newest book (the copy) is open behind the library.
  assert.equal(restarted.run('books.find((book) => book.id === activeBookId).title'), '<b>Bold</b> Title (Copy)');
  const records = Object.values(store).map((text) => JSON.parse(text));
  for (const record of records) {
    assert.deepEqual(record.book.manuscript.items.map((item) => item.rootSection), ['character', 'location', 'notes', 'research']);
  }
});
