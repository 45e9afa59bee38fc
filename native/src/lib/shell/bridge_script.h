#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The name of the script message handler that carries every request.
inline constexpr const char* kBridgeHandlerName = "quorvel";

// The global script API injected into every document of the window before
// its own scripts: `nativeBridge`. `key` is this run's proof of origin; it
// lives only inside the script's closure.
std::string native_bridge_script(std::string_view key);

// The page function the shell calls with pieces of a string-list answer:
// `__quorvelDeliver(requestId, [strings...])`, in order; the bridge hands the
// joined list on as the request's value when the message's answer arrives.
inline constexpr const char* kDeliveryFunction = "window.__quorvelDeliver";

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
