#include "shell/bridge_script.h"

namespace quorvel::shell {

namespace {

// Every request is one message {key, kind, ...}; the answer is the command's
// value, or an error whose message is handed on as the plain string.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.nativeBridge) return;
  const KEY = '@KEY@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  const post = (message) => {
    if (!handler) return Promise.reject('The native bridge is unavailable');
    return handler.postMessage(JSON.stringify(Object.assign({ key: KEY }, message))).catch(
      (error) => { throw error && typeof error.message === 'string' ? error.message : String(error); });
  };
  const shell = (op) => post({ kind: 'shell', op });

  const closeListeners = new Set();
  // Called by the shell for a user's close request: answers whether a
  // listener takes it; if none does, the shell closes the window itself.
  const raiseCloseRequest = () => {
    if (closeListeners.size === 0) return false;
    (async () => {
      let cancelled = false;
      const event = Object.freeze({ preventDefault() { cancelled = true; } });
      for (const listener of Array.from(closeListeners)) {
        try { await listener(event); } catch (error) { console.error(error); }
      }
      if (!cancelled) await shell('window.destroy').catch((error) => console.error(error));
    })();
    return true;
  };

  const currentWindow = Object.freeze({
    label: 'main',
    async addCloseRequestListener(listener) {
      if (typeof listener !== 'function') throw new TypeError('listener must be a function');
      closeListeners.add(listener);
      await shell('event.listen');
      let removed = false;
      return async () => {
        if (removed) return;
        removed = true;
        closeListeners.delete(listener);
        await shell('event.unlisten');
      };
    },
    title: () => shell('window.title'),
    innerSize: () => shell('window.inner_size'),
    outerSize: () => shell('window.outer_size'),
    scaleFactor: () => shell('window.scale_factor'),
    isMaximized: () => shell('window.is_maximized'),
    isFullscreen: () => shell('window.is_fullscreen'),
    isFocused: () => shell('window.is_focused'),
    isVisible: () => shell('window.is_visible'),
    toggleMaximize: () => shell('window.toggle_maximize'),
    setTitle: () => shell('window.set_title'),
    setSize: () => shell('window.set_size'),
    hide: () => shell('window.hide'),
    close: () => shell('window.close'),
    destroy: () => shell('window.destroy'),
  });

  const bridge = Object.freeze({
    invoke(name, args) {
      return post({ kind: 'invoke', name: String(name), args: args === undefined ? {} : args });
    },
    currentWindow: () => currentWindow,
    app: Object.freeze({
      getName: () => shell('app.name'),
      getVersion: () => shell('app.version'),
      getIdentifier: () => shell('app.identifier'),
      exit: () => shell('app.exit'),
    }),
  });
  Object.defineProperty(window, 'nativeBridge', { value: bridge, enumerable: true });
  Object.defineProperty(window, '__quorvelCloseRequest', { value: raiseCloseRequest });
})();
)JS";

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string native_bridge_script(std::string_view key)
{
    return replace_all(replace_all(std::string(kScript), "@KEY@", key), "@HANDLER@", kBridgeHandlerName);
}

std::string close_request_expression()
{
    return "window.__quorvelCloseRequest ? window.__quorvelCloseRequest() : false";
}

} // namespace quorvel::shell
