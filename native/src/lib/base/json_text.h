#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel {

// Compact JSON text of a value, as nlohmann's dump writes it, but fast for
// the large strings that replies carry (a library is tens of megabytes of
// book records). Bytes that are not UTF-8 become U+FFFD.
std::string to_json_text(const nlohmann::ordered_json& value);

} // namespace quorvel
