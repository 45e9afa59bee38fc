import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSaveCoordinator, installCloseSaveGuard } from '../../src/save-coordinator.mjs';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

test('writes run one at a time in enqueue order, and a failure does not block the next', async () => {
  const queue = createSaveCoordinator();
  const log = [];
  const first = deferred();
  const a = queue.enqueue(async () => { log.push('a start'); await first.promise; log.push('a end'); return 'A'; });
  const b = queue.enqueue(async () => { log.push('b'); throw new Error('disk full'); });
  const c = queue.enqueue(() => { log.push('c'); return 'C'; });
  await tick();
  assert.deepEqual(log, ['a start'], 'b must wait for a');
  first.resolve();
  assert.equal(await a, 'A');
  await assert.rejects(b, /disk full/);
  assert.equal(await c, 'C');
  assert.deepEqual(log, ['a start', 'a end', 'b', 'c']);
});

test('drain waits for every write enqueued so far, failed ones included', async () => {
  const queue = createSaveCoordinator();
  await queue.drain();
  const gate = deferred();
  let settled = false;
  queue.enqueue(() => gate.promise).catch(() => {});
  const drained = queue.drain().then(() => { settled = true; });
  await tick();
  assert.equal(settled, false);
  gate.reject(new Error('refused'));
  await drained;
  assert.equal(settled, true);
});

function fakeWindow() {
  let handler = null;
  return {
    addCloseRequestListener(fn) { handler = fn; return Promise.resolve(() => { handler = null; }); },
    async requestClose() {
      let prevented = false;
      await handler({ preventDefault() { prevented = true; } });
      return prevented;
    },
  };
}

test('the close guard cancels every request, flushes, then closes once', async () => {
  const nativeWindow = fakeWindow();
  const gate = deferred();
  const calls = [];
  await installCloseSaveGuard({
    nativeWindow,
    flush: async () => { calls.push('flush'); await gate.promise; return true; },
    close: async () => { calls.push('close'); },
    onError: (error) => calls.push('error ' + error.message),
  });
  const first = nativeWindow.requestClose();
  const second = await nativeWindow.requestClose();
  assert.equal(second, true, 'a request during a close attempt is cancelled');
  gate.resolve();
  assert.equal(await first, true);
  assert.deepEqual(calls, ['flush', 'close']);
});

test('a failed flush or close reports the error and allows another attempt', async () => {
  const cases = [
    { flush: async () => false, close: async () => {}, message: 'The latest changes could not be saved.' },
    { flush: async () => { throw new Error('queue broke'); }, close: async () => {}, message: 'queue broke' },
    { flush: async () => true, close: async () => { throw 'Window is gone'; }, message: 'Window is gone' },
  ];
  for (const { flush, close, message } of cases) {
    const nativeWindow = fakeWindow();
    const errors = [];
    let flushes = 0;
    await installCloseSaveGuard({
      nativeWindow,
      flush: () => { flushes += 1; return flush(); },
      close,
      onError: (error) => errors.push(typeof error === 'string' ? error : error.message),
    });
    assert.equal(await nativeWindow.requestClose(), true);
    assert.deepEqual(errors, [message]);
    await nativeWindow.requestClose();
    assert.equal(flushes, 2, 'closing is cleared after a failure');
  }
});
