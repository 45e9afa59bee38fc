#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// Compact JSON text of a value, as nlohmann's dump writes it, but fast for
// the large strings that replies carry (a library is tens of megabytes of
// book records). Bytes that are not UTF-8 become U+FFFD.
std::string to_json_text(const nlohmann::ordered_json& value);

// The index of the first byte at or after `from` that cannot stand for itself
// inside a JSON string ('"', '\\' or a control character), or the text's size.
[[nodiscard]] std::size_t next_json_string_escape(std::string_view text, std::size_t from);

// Script source for strings: each string a JavaScript string literal made of
// ASCII only (everything else written as \u escapes, so the script engine
// takes the source without converting it), separated by commas, between
// `prefix` and `suffix`. Replaces the text of `out`; the size is counted
// first, so `out` grows at most once, and a buffer used again for the next
// list keeps its memory. Bytes that are not UTF-8 become U+FFFD, as in
// to_json_text.
void write_script_string_list(std::string& out, std::string_view prefix,
    std::span<const std::string* const> strings, std::string_view suffix);

} // namespace quorvel
