// The page's write queue and the close guard that flushes it before the
// window goes away.

// Writes run one at a time in the order they were enqueued. A write that
// fails rejects its own promise but never blocks the writes after it.
export function createSaveCoordinator() {
  let tail = Promise.resolve();
  return {
    enqueue(write) {
      const result = tail.then(() => write());
      tail = result.catch(() => {});
      return result;
    },
    drain() {
      return tail;
    },
  };
}

// Cancels every close request of `nativeWindow`; the window closes only
// through `close()` once `flush()` reports that everything was written.
// Requests that arrive while a close is being attempted are ignored.
export async function installCloseSaveGuard({ nativeWindow, flush, close, onError }) {
  let closing = false;
  return nativeWindow.addCloseRequestListener(async (event) => {
    event.preventDefault();
    if (closing) return;
    closing = true;
    try {
      const saved = await flush();
      if (saved === false) throw new Error('The latest changes could not be saved.');
      await close();
    } catch (error) {
      closing = false;
      onError(error);
    }
  });
}
