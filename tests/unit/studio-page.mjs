// The real page on a stand-in bridge, with a clock the test moves by hand.
import { loadPage } from './load-page.mjs';

// Timers run only when the test advances the clock; promise jobs between
// them are let run to completion.
export function createClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const settle = async () => {
    for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
  };
  return {
    get now() { return now; },
    pending: () => [...timers.values()].map((timer) => timer.at - now),
    setTimeout(fn, ms = 0) {
      const id = nextId++;
      timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn });
      return id;
    },
    clearTimeout(id) { timers.delete(id); },
    settle,
    async advance(ms) {
      const target = now + ms;
      await settle();
      for (;;) {
        let next = null;
        for (const [id, timer] of timers) {
          if (timer.at <= target && (!next || timer.at < next[1].at)) next = [id, timer];
        }
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
        await settle();
      }
      now = target;
    },
  };
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// The real page (see load-page.mjs) with `handlers` as its native commands
// and, given `clock`, the page's timeouts on that clock.
export async function loadStudio({ handlers = {}, clock = null } = {}) {
  const page = await loadPage({ commands: handlers });
  if (clock) {
    page.window.setTimeout = (fn, ms) => clock.setTimeout(fn, ms);
    page.window.clearTimeout = (id) => clock.clearTimeout(id);
  }
  await page.run('saveCoordinatorReady');
  Object.assign(page, {
    handlers,
    calls: page.invocations,
    byId: (id) => page.document.getElementById(id),
    text: (id) => page.document.getElementById(id).textContent,
    callNames: () => page.invocations.map((call) => call.name),
    // Copies a page value out of the window as plain data.
    value: (expression) => JSON.parse(page.run(`JSON.stringify(${expression})`)),
  });
  return page;
}
