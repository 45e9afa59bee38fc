// Base64 with the standard alphabet and "=" padding. Decoding is strict: no
// white space, padding required, unused bits of the last symbol zero.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

[[nodiscard]] std::string base64_encode(std::span<const unsigned char> bytes);

[[nodiscard]] inline std::string base64_encode(std::string_view bytes)
{
    return base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Appends the encoding of `bytes` to `out`.
void base64_encode_into(std::span<const unsigned char> bytes, std::string& out);

// The decoded bytes, or the decoder's message: "Invalid symbol <byte>,
// offset <offset>.", "Invalid input length: <length>", "Invalid last symbol
// <byte>, offset <offset>." or "Invalid padding".
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// Base64 with the URL-safe alphabet ("-" and "_") and no padding.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);

} // namespace quorvel
