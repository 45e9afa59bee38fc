#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"

namespace quorvel {

// The name of the script message handler that carries every request.
inline constexpr const char* kBridgeHandlerName = "quorvel";

// The global script API injected into every document of the window before
// its own scripts: `nativeBridge`. `key` is this run's proof of origin; it
// lives only inside the script's closure.
std::string native_bridge_script(std::string_view key);

// The page function the shell calls with pieces of a string-list answer:
// `__quorvelDeliver(loadToken, requestId, [strings...])`, in order; the bridge
// hands the joined list on as the request's value when the message's answer
// arrives. Each document's bridge makes its own token and takes only the
// pieces that name it, so a piece still on its way when the page reloads
// never reaches a request of the new page that happens to have the same id.
inline constexpr const char* kDeliveryFunction = "window.__quorvelDeliver";

// The token's length: lower-case hexadecimal digits.
inline constexpr std::size_t kLoadTokenLength = 32;

// The start of the script call for the pieces of `message`'s answer, up to
// its list's opening bracket: none unless the message carries a whole-number
// `id` and a `load` token of the bridge's form, and then the answer goes as
// the message's reply value instead.
[[nodiscard]] std::optional<std::string> delivery_call_prefix(const Json& message);

// About how many bytes of strings one such call carries (a longer string is
// one call of its own).
inline constexpr std::size_t kDeliveryPieceSize = 2 * 1024 * 1024;

// Gathers into `piece` the strings of one such call from index `next` on,
// moving `next` past them: `text_of(index)` is added until the piece holds
// kDeliveryPieceSize bytes or the `count` strings run out.
template <typename TextOf>
void gather_delivery_piece(std::vector<const std::string*>& piece, std::size_t& next, std::size_t count, TextOf text_of)
{
    piece.clear();
    std::size_t size = 0;
    while (next < count && size < kDeliveryPieceSize) {
        const std::string& text = text_of(next++);
        piece.push_back(&text);
        size += text.size();
    }
}

// The expression the shell evaluates in the page to raise a close request.
std::string close_request_expression();

} // namespace quorvel
