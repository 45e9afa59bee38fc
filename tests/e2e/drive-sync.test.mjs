// Drive sync through the real program: two instances with their own
// directories stand for two devices sharing one fake Google. Both sign in
// through the stand-in browser; the checks then drive the sync commands as the
// page would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, removeDirs, makeDirs, booksDir, BUILD_DIR } from './harness.mjs';
import { fakeGoogleEnvironment } from './helpers.mjs';

const record = (id, title, text) =>
  JSON.stringify({ book: { id, title, modifiedAt: 1765000000000, manuscript: { title, items: [{ content: text }] } }, settings: {} });

const bookFile = (dirs, id) => readFileSync(join(booksDir(dirs), `${id}.qbk`));

test('two devices sync through one Drive', async (t) => {
  const devices = [makeDirs(), makeDirs()];
  t.after(() => devices.forEach(removeDirs));
  const { fake, env } = await fakeGoogleEnvironment(t, devices[0].base);

  const a = await launchApp({ dirs: devices[0], env });
  t.after(() => a.quit());
  const b = await launchApp({ dirs: devices[1], env });
  t.after(() => b.quit());
  const ids = ['book-1', 'book-2', 'book-3'];

  await t.test('A signs in, makes three books and syncs; B receives them', async () => {
    assert.deepEqual(await a.invoke('sign_in_google_drive', {}), { value: true });
    assert.deepEqual(await b.invoke('sign_in_google_drive', {}), { value: true });
    for (const [index, id] of ids.entries()) {
      assert.deepEqual(await a.invoke('save_book', { bookId: id, book: record(id, `Book ${index + 1}`, 'first'), passphrase: null }), { value: null });
    }
    assert.deepEqual(await a.invoke('sync_google_drive', {}), { value: { downloaded: 0, conflicts: [] } });
    assert.equal(fake.control.files().length, 3);

    assert.deepEqual(await b.invoke('sync_google_drive', {}), { value: { downloaded: 3, conflicts: [] } });
    const loaded = (await b.invoke('load_books', { passphrase: null })).value.map((text) => JSON.parse(text).book.id);
    assert.deepEqual(loaded.sort(), ids);
    for (const id of ids) assert.deepEqual(bookFile(devices[1], id), bookFile(devices[0], id));
  });

  await t.test('both edit one book: B sees a conflict and keeps the Drive copy', async () => {
    await a.invoke('save_book', { bookId: 'book-2', book: record('book-2', 'Book 2', 'edited on A'), passphrase: null });
    await b.invoke('save_book', { bookId: 'book-2', book: record('book-2', 'Book Two on B', 'edited on B'), passphrase: null });
    assert.deepEqual(await a.invoke('sync_google_drive', {}), { value: { downloaded: 0, conflicts: [] } });
    assert.deepEqual(await b.invoke('sync_google_drive', {}),
      { value: { downloaded: 0, conflicts: [{ book_id: 'book-2', title: 'Book Two on B' }] } });
    assert.deepEqual(await b.invoke('sync_google_drive_book', { bookId: 'book-2' }),
      { value: { downloaded: 0, conflicts: [{ book_id: 'book-2', title: 'Book Two on B' }] } });

    assert.deepEqual(await b.invoke('resolve_google_drive_conflict', { bookId: 'book-2', keep: 'Local' }),
      { error: 'Invalid conflict choice', errorType: 'string' });
    assert.deepEqual(await b.invoke('resolve_google_drive_conflict', { bookId: 'book-2', keep: 'remote' }), { value: null });
    assert.deepEqual(bookFile(devices[1], 'book-2'), bookFile(devices[0], 'book-2'));
    assert.deepEqual(await b.invoke('sync_google_drive', {}), { value: { downloaded: 0, conflicts: [] } });
  });

  await t.test('remove from Drive, then add back', async () => {
    assert.deepEqual(await b.invoke('remove_google_drive_book', { bookId: 'book-3' }), { value: true });
    assert.deepEqual(await b.invoke('google_drive_excluded_books', {}), { value: ['book-3'] });
    assert.deepEqual(await b.invoke('sync_google_drive_book', { bookId: 'book-3' }),
      { error: 'Add this book to Google Drive before syncing it.', errorType: 'string' });
    assert.equal(fake.control.files().length, 2);
    assert.deepEqual(await b.invoke('add_google_drive_book', { bookId: 'book-3' }), { value: null });
    assert.deepEqual(await b.invoke('google_drive_excluded_books', {}), { value: [] });
    assert.equal(fake.control.files().length, 3);
  });

  await t.test('the automatic-sync preference', async () => {
    assert.deepEqual(await a.invoke('google_drive_auto_sync_enabled', {}), { value: false });
    assert.deepEqual(await a.invoke('set_google_drive_auto_sync', { enabled: true }), { value: null });
    assert.deepEqual(await a.invoke('google_drive_auto_sync_enabled', {}), { value: true });
    assert.deepEqual(await a.invoke('set_google_drive_auto_sync', { enabled: 'yes' }), {
      error: 'Command `set_google_drive_auto_sync`: invalid argument `enabled`: invalid type: string "yes", expected a boolean',
      errorType: 'string',
    });
  });

  await t.test('transfers waiting on Drive do not delay the page files', async () => {
    // More transfers in flight than the runtime has workers, all held.
    const transfers = 24;
    const tokenRequests = () => fake.log.filter((entry) => entry.operation === 'token').length;
    const before = tokenRequests();
    fake.control.fault({ operation: 'token', kind: 'hold', times: transfers });
    await a.driver.executeScript(`window.heldTransfers = Array.from({ length: ${transfers} },
      () => nativeBridge.invoke('sync_google_drive_book', { bookId: 'book-1' }));`);
    try {
      for (let tries = 0; tokenRequests() < before + transfers && tries < 600; tries += 1) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.equal(tokenRequests(), before + transfers);
      const served = await a.driver.executeAsyncScript(`const done = arguments[0];
        const started = performance.now();
        fetch('studio.html?' + Math.random()).then((reply) => reply.text())
          .then((text) => done({ length: text.length, ms: performance.now() - started }), (error) => done({ error: String(error) }));`);
      assert.ok(served.length > 0, JSON.stringify(served));
      assert.ok(served.ms < 5000, JSON.stringify(served));
    } finally {
      // Let every transfer end, so that none is left to reject after the fake stops.
      let results = [];
      for (let tries = 0; tries < 100; tries += 1) {
        fake.control.release();
        results = await a.driver.executeAsyncScript(`const done = arguments[0];
          Promise.race([Promise.allSettled(window.heldTransfers), new Promise((resolve) => setTimeout(resolve, 200))])
            .then((all) => done(all ? all.map((entry) => entry.status === "fulfilled" ? entry.status : String(entry.reason)) : null));`);
        if (results) break;
      }
      assert.deepEqual(results, Array(transfers).fill('fulfilled'));
    }
  });

  await t.test('removing while disconnected is refused for the connection, and the book stays excluded', async () => {
    assert.deepEqual(await a.invoke('disconnect_google_drive', {}), { value: 'Google Drive disconnected.' });
    assert.deepEqual(await a.invoke('remove_google_drive_book', { bookId: 'book-1' }),
      { error: 'Google Drive deletion could not be completed: Google Drive is not connected', errorType: 'string' });
    assert.ok(a.programLog().includes('Google Drive deletion could not be completed: Google Drive is not connected\n'), a.programLog());
    assert.deepEqual(await a.invoke('google_drive_excluded_books', {}), { value: ['book-1'] });
    assert.deepEqual(await a.invoke('sync_google_drive', {}), { error: 'Google Drive is not connected', errorType: 'string' });
  });
});
