// Library storage through the real program: first start, saving and loading
// books, restarting on the same files, and the folder chooser's fallback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, opendirSync, readdirSync, readFileSync, writeFileSync, chmodSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { launchApp, removeDirs, makeDirs, appConfigDir, appDataDir, booksDir } from './harness.mjs';
import { evaluate, waitForLibrary } from './helpers.mjs';

const record = (id, title, text) =>
  JSON.stringify({ book: { id, title, modifiedAt: 1765000000000, manuscript: { title, items: [{ content: text }] } }, settings: {} });

test('storage commands on a first start and after a restart', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  assert.equal(existsSync(appConfigDir(dirs)), false);

  const text = record('book-1765000000000', 'Die “Reise” – 旅', 'Chapter <p>one</p> \u2028 \\ "quoted"');
  await t.test('storage_configured creates the folders and the managed record', async () => {
    const app = await launchApp({ dirs });
    try {
      assert.deepEqual(await app.invoke('storage_configured', {}), { value: true });
      assert.deepEqual(readdirSync(booksDir(dirs)), []);
      assert.equal(
        readFileSync(join(appConfigDir(dirs), 'storage.json'), 'utf8'),
        JSON.stringify({ folder: booksDir(dirs), managed: true, sync: false }),
      );

      assert.deepEqual(await app.invoke('save_book', { bookId: 'book-1765000000000', book: text, passphrase: null }), { value: null });
      assert.deepEqual(readdirSync(booksDir(dirs)), ['book-1765000000000.qbk']);
      const envelope = JSON.parse(readFileSync(join(booksDir(dirs), 'book-1765000000000.qbk'), 'utf8'));
      assert.deepEqual(Object.keys(envelope), ['nonce', 'cipher', 'signature', 'key_version']);
      assert.equal(envelope.key_version, 1);
      assert.ok(!readFileSync(join(booksDir(dirs), 'book-1765000000000.qbk'), 'utf8').includes('Chapter'));
      assert.deepEqual(await app.invoke('load_books', { passphrase: null }), { value: [text] });

      assert.deepEqual(await app.invoke('save_book', { bookId: '../outside', book: text }),
        { error: 'Invalid book id', errorType: 'string' });
      assert.deepEqual(await app.invoke('storage_sync_mode', {}), { value: false });
      assert.deepEqual(await app.invoke('storage_folder', {}), { value: booksDir(dirs) });
      assert.deepEqual(await app.invoke('load_legacy_book', {}), { value: null });
    } finally {
      await app.quit();
    }
  });

  await t.test('a restart opens what the last run wrote and imports a configured folder', async () => {
    const external = join(dirs.base, 'external');
    mkdirSync(external);
    const app = await launchApp({ dirs });
    try {
      assert.deepEqual(await app.invoke('load_books', {}), { value: [text] });
      // A copy of the book under another name stands for a book from elsewhere.
      writeFileSync(join(external, 'book-2.qbk'), readFileSync(join(booksDir(dirs), 'book-1765000000000.qbk')));
      writeFileSync(join(external, 'notes.txt'), 'not a book');
      assert.deepEqual(await app.invoke('configure_storage', { folder: join(dirs.base, 'missing'), sync: true }),
        { error: 'Choose a valid folder', errorType: 'string' });
      assert.deepEqual(await app.invoke('configure_storage', { folder: external, sync: true }), { value: null });
      assert.deepEqual(await app.invoke('load_books', {}), { value: [text, text] });
      assert.deepEqual(readdirSync(booksDir(dirs)).sort(), ['book-1765000000000.qbk', 'book-2.qbk']);
      assert.deepEqual(await app.invoke('delete_book', { bookId: 'book-2' }), { value: null });
      assert.deepEqual(await app.invoke('load_books', {}), { value: [text] });
    } finally {
      await app.quit();
    }
  });
  await t.test('the page receives the stored texts exactly, large ones in pieces', async () => {
    // Every character JSON escapes, text outside ASCII, and books large
    // enough to arrive in several pieces.
    let controls = '';
    for (let c = 0; c < 0x20; c += 1) controls += String.fromCharCode(c);
    const texts = [
      controls + '"\\/ end',
      'Die “Reise” – 旅 é \u2028 \u2029 emoji 😀 \u{10FFFF} <script>',
      'x'.repeat(2_000_000) + 'ü' + '"'.repeat(2_200_000),
      '旅'.repeat(600_000),
      '',
      // Several pieces of about the same size, so their order shows.
      ...[1, 2, 3].map((n) => String(n) + '<p>"é"</p>'.repeat(120_000)),
    ];
    const sha256 = (value) => createHash('sha256').update(value, 'utf8').digest('hex');
    const app = await launchApp({ dirs });
    try {
      await app.driver.manage().setTimeouts({ script: 120000 });
      for (const [index, body] of texts.entries()) {
        assert.deepEqual(await app.invoke('save_book', { bookId: 'book-' + index, book: body }), { value: null });
      }
      const received = await app.driver.executeAsyncScript(`
        const done = arguments[0];
        const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
        const pieces = [];
        (async () => {
          const list = await nativeBridge.invoke('load_books', {}, { onPiece: (piece) => pieces.push(piece) });
          const hashes = [];
          for (const item of list) hashes.push(hex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(item))));
          const joined = pieces.flat();
          const samePieces = joined.length === list.length && joined.every((item, index) => item === list[index]);
          // A reader that throws ends its request with that error, and only that one.
          let seen = 0;
          const refused = await nativeBridge.invoke('load_books', {}, {
            onPiece() { seen += 1; if (seen === 2) throw new RangeError('reader gave up'); },
          }).then(() => 'resolved', (error) => String(error));
          const again = await nativeBridge.invoke('load_books', {});
          return { array: Array.isArray(list), hashes, pieces: pieces.length, samePieces, refused, seen, again: again.length };
        })().then(done, (error) => done({ error: String(error) }));`);
      assert.equal(received.array, true, JSON.stringify(received.error));
      assert.ok(received.pieces > 2, 'the answer came in several pieces');
      assert.equal(received.samePieces, true, 'the pieces, in order, are the answer');
      assert.equal(received.refused, 'RangeError: reader gave up');
      assert.equal(received.seen, 2, 'no piece is read after the reader threw');
      assert.equal(received.again, received.hashes.length);
      // In the folder's listing order, with the book of the earlier runs.
      const bodies = new Map([['book-1765000000000', text], ...texts.map((body, index) => ['book-' + index, body])]);
      const listing = opendirSync((await app.invoke('storage_folder', {})).value);
      const order = [];
      for (let entry = listing.readSync(); entry !== null; entry = listing.readSync()) {
        if (entry.name.endsWith('.qbk')) order.push(entry.name.slice(0, -'.qbk'.length));
      }
      listing.closeSync();
      assert.deepEqual(received.hashes, order.map((id) => sha256(bodies.get(id))));
    } finally {
      await app.quit();
    }
  });
  assert.ok(existsSync(appDataDir(dirs)));
});

test('pipes and devices named like books are skipped; lone surrogates are saved as U+FFFD', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const external = join(dirs.base, 'external');
  mkdirSync(external);
  const first = record('book-1', 'First', 'one');
  const second = record('book-2', 'Second', 'two');

  const setup = await launchApp({ dirs });
  try {
    assert.deepEqual(await setup.invoke('save_book', { bookId: 'book-1', book: first }), { value: null });
    assert.deepEqual(await setup.invoke('save_book', { bookId: 'book-2', book: second }), { value: null });
  } finally {
    await setup.quit();
  }
  // The second book now lives only in the external folder, beside a pipe and
  // a link to an endless device; the managed folder holds the same kinds.
  writeFileSync(join(external, 'book-2.qbk'), readFileSync(join(booksDir(dirs), 'book-2.qbk')));
  execFileSync('rm', [join(booksDir(dirs), 'book-2.qbk')]);
  for (const folder of [external, booksDir(dirs)]) {
    execFileSync('mkfifo', [join(folder, 'x.qbk')]);
    symlinkSync('/dev/zero', join(folder, 'y.qbk'));
  }
  writeFileSync(join(appConfigDir(dirs), 'storage.json'), JSON.stringify({ folder: external, managed: false, sync: false }));

  const app = await launchApp({ dirs });
  try {
    await waitForLibrary(app.driver);
    assert.deepEqual(await evaluate(app.driver, 'books.map((book) => book.title).sort()'), ['First', 'Second']);
    assert.deepEqual(readdirSync(booksDir(dirs)).sort(), ['book-1.qbk', 'book-2.qbk', 'x.qbk', 'y.qbk']);
    assert.deepEqual(readdirSync(external).sort(), ['book-2.qbk', 'x.qbk', 'y.qbk']);

    // The page's own text model holds a lone surrogate; the save keeps the
    // book with U+FFFD in its place and leaves the others as they were.
    const saved = await app.driver.executeAsyncScript(`const done = arguments[0];
      const book = '{"book":{"id":"book-3","title":"a' + String.fromCharCode(0xd800) + 'b"},"settings":{}}';
      nativeBridge.invoke('save_book', { bookId: 'book-3', book, passphrase: null })
        .then((value) => done({ value: value ?? null }), (error) => done({ error: String(error) }));`);
    assert.deepEqual(saved, { value: null });
    const loaded = (await app.invoke('load_books', {})).value;
    assert.deepEqual(loaded.map((text) => JSON.parse(text).book.title).sort(), ['First', 'Second', 'a\ufffdb']);
    assert.ok(loaded.includes(first));
    assert.ok(loaded.includes(second));

    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
  } finally {
    await app.quit();
  }
});

test('choose_backup_folder falls back to zenity without a portal', async (t) => {
  const dirs = makeDirs();
  t.after(() => removeDirs(dirs));
  const bin = join(dirs.base, 'bin');
  mkdirSync(bin);
  const answer = join(dirs.base, 'answer');
  writeFileSync(join(bin, 'zenity'), `#!/bin/sh\nif [ -f '${answer}' ]; then cat '${answer}'; else exit 1; fi\n`);
  chmodSync(join(bin, 'zenity'), 0o755);
  const app = await launchApp({
    dirs,
    env: { PATH: `${bin}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dirs.base, 'no-bus')}` },
  });
  try {
    assert.deepEqual(await app.invoke('choose_backup_folder', {}), { value: null });
    writeFileSync(answer, '/home/writer/Backups\n');
    assert.deepEqual(await app.invoke('choose_backup_folder', {}), { value: '/home/writer/Backups' });
  } finally {
    await app.quit();
  }
});
