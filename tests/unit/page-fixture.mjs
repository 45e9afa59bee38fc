// The frame, state, model and library scripts in a test window, with the
// binder, workspace and editor calls they make stubbed out and a scripted
// native bridge.
import { loadPageScripts } from './load-page-scripts.mjs';

const PAGE_HTML = `<!DOCTYPE html><html><body>
  <div id="app-loading"><span id="app-loading-text"></span></div>
  <span id="project-title"></span><span id="save-indicator-text">Saved</span>
  <span id="binder-book-title"></span><input id="binder-book-title-input" class="hidden"><button id="binder-book-rename"></button>
  <button id="btn-home"></button>
  <section id="view-home"><input id="home-search"><span id="book-library-count"></span><div id="book-library-grid"></div></section>
</body></html>`;

const STUBS = `
  var stubCalls = [];
  function renderBinderTree() { stubCalls.push('renderBinderTree'); }
  function selectItem(id) { stubCalls.push('selectItem ' + id); activeItemId = id; }
  function clearEmptyBookWorkspace() { stubCalls.push('clearEmptyBookWorkspace'); }
  function calculateTotalWords() {}
  function switchMainView(mode) { activeView = mode; }
  function closeDeleteModal() { pendingBookId = null; }
  var pendingDeletionId = null;
`;

// `handlers` maps a command name to a function of its arguments; every
// call is recorded in `window.invocations`.
export async function loadPage(handlers = {}) {
  const page = await loadPageScripts(['js/model.js', 'js/frame.js', 'js/state.js', 'js/library.js'], {
    html: PAGE_HTML,
    beforeScripts(window, run) {
      window.invocations = [];
      window.nativeBridge = {
        invoke: async (name, args) => {
          window.invocations.push({ name, args });
          const handler = handlers[name];
          if (!handler) throw `Command \`${name}\` not found`;
          return handler(args);
        },
        currentWindow: () => ({ addCloseRequestListener: async () => () => {} }),
      };
      run(STUBS);
    },
  });
  return Object.assign(page, { handlers });
}
