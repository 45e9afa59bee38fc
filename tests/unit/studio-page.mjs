// The whole page (the real studio.html markup and every classic script it
// loads) on a stand-in bridge and a clock the test moves by hand.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadPageScripts, SRC_DIR } from './load-page-scripts.mjs';

const INTERIM_STATE = `
let typographySettings = null;
let textMacros = [];
let settingsCategory = 'appearance';
let googleDriveConnected = false;
let googleDriveAccountEmail = '';
let googleDriveExcludedBookIds = new Set();
let googleDriveAutoSyncEnabled = false;
function createIconButton({ label, tooltip, icon, iconClass = 'h-4 w-4', className = '', onClick, type = 'button' }) {
  const button = document.createElement('button');
  button.type = type;
  button.className = 'icon-button ' + className;
  button.setAttribute('aria-label', label);
  if (tooltip) button.setAttribute('data-tooltip', tooltip);
  button.appendChild(createIconPlaceholder(icon, iconClass));
  if (onClick) button.addEventListener('click', onClick);
  return button;
}
`;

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

// `handlers` maps a command name to a function of its arguments; every call
// is recorded in `page.calls`. With `clock`, the page's timeouts are its.
export async function loadStudio({ handlers = {}, clock = null } = {}) {
  const markup = readFileSync(join(SRC_DIR, 'studio.html'), 'utf8');
  const scripts = [...markup.matchAll(/<script src="([^"]+)"><\/script>/g)].map((match) => match[1]);
  const html = markup.replace(/<script[^>]*><\/script>/g, '');
  const errors = [];
  const calls = [];
  const page = await loadPageScripts(scripts, {
    html,
    beforeScripts(window, run) {
      window.addEventListener('error', (event) => errors.push(event.message));
      if (clock) {
        window.setTimeout = (fn, ms) => clock.setTimeout(fn, ms);
        window.clearTimeout = (id) => clock.clearTimeout(id);
      }
      window.nativeBridge = {
        invoke: async (name, args) => {
          calls.push({ name, args });
          const handler = handlers[name];
          if (!handler) throw `Command \`${name}\` not found`;
          return handler(args);
        },
        currentWindow: () => ({ addCloseRequestListener: async () => () => {} }),
      };
      run(INTERIM_STATE);
    },
  });
  await page.run('saveCoordinatorReady');
  Object.assign(page, {
    errors,
    calls,
    handlers,
    byId: (id) => page.document.getElementById(id),
    text: (id) => page.document.getElementById(id).textContent,
    callNames: () => calls.map((call) => call.name),
    // Copies a page value out of the window as plain data.
    value: (expression) => JSON.parse(page.run(`JSON.stringify(${expression})`)),
  });
  return page;
}
