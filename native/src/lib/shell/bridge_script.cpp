/*
 * Builds the page-side script that defines window.nativeBridge, and the script snippets the shell
 * sends back into the page. native_bridge_script fills the template's placeholders with the
 * handler name, the load-token size, the run's key and the facade methods generated from the shell
 * operation table. delivery_call_prefix begins the call that carries a list answer into the page
 * in pieces. Each piece is tagged with the document's load token and the request id. The script
 * collects the pieces until that request's own answer arrives.
 */
#include "shell/bridge_script.h"

#include "shell/builtin_ops.h"

#include <algorithm>

namespace quorvel {

namespace {

// Every request is one message {key, kind, ...}; the answer is the command's
// value, or an error whose message is handed on as the plain string.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.nativeBridge) return;
  const KEY = '@KEY@';
  // This document's own token. Request numbers start again at 1 in every
  // document, so every request names its document too, and a piece of an
  // answer is taken only by the document that asked for it.
  const LOAD = Array.from(crypto.getRandomValues(new Uint8Array(@LOAD_BYTES@)),
    (byte) => byte.toString(16).padStart(2, '0')).join('');
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  const post = (message) => {
    if (!handler) return Promise.reject('The native bridge is unavailable');
    return handler.postMessage(JSON.stringify(Object.assign({ key: KEY, load: LOAD }, message))).catch(
      (error) => { throw error && typeof error.message === 'string' ? error.message : String(error); });
  };
  const shell = (op) => post({ kind: 'shell', op });

  // Lists of strings arrive as script calls before their message is answered.
  // A request's `onPiece` sees each piece as it arrives; if it throws, the
  // request ends with that error once the answer is in.
  const deliveries = new Map();
  const pieceReaders = new Map();
  let lastRequest = 0;
  const deliver = (load, id, piece) => {
    // A piece meant for the page before a reload finds no request here.
    if (load !== LOAD) return;
    const list = deliveries.get(id);
    if (!list) deliveries.set(id, piece.slice());
    else for (const item of piece) list.push(item);
    const reader = pieceReaders.get(id);
    if (!reader || reader.error) return;
    try { reader.onPiece(piece); } catch (error) { reader.error = { error }; }
  };
  const takeDelivery = (id) => {
    const list = deliveries.get(id);
    deliveries.delete(id);
    return list;
  };
  const takeReaderError = (id) => {
    const reader = pieceReaders.get(id);
    pieceReaders.delete(id);
    return reader && reader.error;
  };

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
@WINDOW_METHODS@  });

  const bridge = Object.freeze({
    invoke(name, args, options) {
      lastRequest += 1;
      const id = lastRequest;
      const onPiece = options && options.onPiece;
      if (typeof onPiece === 'function') pieceReaders.set(id, { onPiece, error: null });
      return post({ kind: 'invoke', id, name: String(name), args: args === undefined ? {} : args }).then(
        (value) => {
          const list = takeDelivery(id);
          const failed = takeReaderError(id);
          if (failed) throw failed.error;
          return list === undefined ? value : list;
        },
        (error) => { takeDelivery(id); takeReaderError(id); throw error; });
    },
    currentWindow: () => currentWindow,
    app: Object.freeze({
@APP_METHODS@    }),
  });
  Object.defineProperty(window, 'nativeBridge', { value: bridge, enumerable: true });
  Object.defineProperty(window, '__quorvelCloseRequest', { value: raiseCloseRequest });
  Object.defineProperty(window, '__quorvelDeliver', { value: deliver });
})();
)JS";

// Searching resumes after the inserted text, so a replacement that contains the placeholder is not
// expanded again. E.g. replacing "@K@" with "@K@@K@" in "x@K@" gives "x@K@@K@".
std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One line per operation of the facade: `method: () => shell('name'),`.
std::string facade_methods(Facade facade, std::string_view indent)
{
    // Rows come in the table's order, keeping only those of the given facade. E.g. the
    // window.title row gives "    title: () => shell('window.title'),".
    std::string lines;
    for (const ShellOperation& row : shell_operations()) {
        if (row.facade != facade)
            continue;
        lines += indent;
        lines += row.method;
        lines += ": () => shell('";
        lines += row.name;
        lines += "'),\n";
    }
    return lines;
}

} // namespace

std::string native_bridge_script(std::string_view key)
{
    std::string script(kScript);
    script = replace_all(std::move(script), "@WINDOW_METHODS@", facade_methods(Facade::Window, "    "));
    script = replace_all(std::move(script), "@APP_METHODS@", facade_methods(Facade::App, "      "));
    script = replace_all(std::move(script), "@HANDLER@", kBridgeHandlerName);
    // The script makes its token from random bytes at two hex digits each, so kLoadTokenLength =
    // 32 becomes 16 bytes. delivery_call_prefix then accepts exactly that form.
    script = replace_all(std::move(script), "@LOAD_BYTES@", std::to_string(kLoadTokenLength / 2));
    return replace_all(std::move(script), "@KEY@", key);
}

std::optional<std::string> delivery_call_prefix(const Json& message)
{
    const auto id = message.find("id");
    const auto load = message.find("load");
    // Without an unsigned whole-number id and a string load token, the answer goes back as the
    // reply value instead of in pieces.
    if (id == message.end() || !id->is_number_unsigned() || load == message.end() || !load->is_string())
        return std::nullopt;
    // The token goes into script source: only the bridge's own form passes.
    const std::string& token = load->get_ref<const std::string&>();
    // Only 32 characters from 0-9 and a-f pass, so the token cannot end the quoted string it is
    // placed in.
    const bool well_formed = token.size() == kLoadTokenLength
        && std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!well_formed)
        return std::nullopt;
    // E.g. id 7 gives "window.__quorvelDeliver('<token>',7,[", left open for the strings and
    // closing brackets that follow.
    return std::string(kDeliveryFunction) + "('" + token + "'," + std::to_string(id->get<std::uint64_t>()) + ",[";
}

std::string close_request_expression()
{
    // Evaluates to false where the bridge script has not run, which is the same answer as no
    // listener, so the shell closes the window itself.
    return "window.__quorvelCloseRequest ? window.__quorvelCloseRequest() : false";
}

} // namespace quorvel
