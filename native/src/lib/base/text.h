// UTF-8 checks with the standard library's wording, lossy conversion of
// file-system bytes to text, and Unicode white space.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel {

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// Where a byte sequence stops being UTF-8: the length of the valid prefix,
// and the length of the bad sequence (none when the input ends mid-sequence).
struct Utf8Fault {
    std::size_t valid_up_to;
    std::optional<std::size_t> error_length;
};

[[nodiscard]] std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// One well-formed UTF-8 sequence: its code point and its length in bytes.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The character that starts `bytes`, or nothing when they do not start with
// a well-formed sequence (overlong forms, surrogates, code points above
// U+10FFFF, cut-off sequences).
[[nodiscard]] std::optional<Utf8Char> decode_utf8_char(std::string_view bytes);

// Appends the UTF-8 form of a code point below U+110000.
void append_utf8(std::string& out, char32_t code_point);

// Success, or "invalid utf-8 sequence of <n> bytes from index <i>" /
// "incomplete utf-8 byte sequence from index <i>".
[[nodiscard]] Status check_utf8(std::string_view bytes);

// Bytes as text, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

[[nodiscard]] inline std::string path_text(const std::filesystem::path& path)
{
    return lossy_utf8(path.native());
}

// Whether a code point has Unicode's White_Space property: the ASCII blanks
// and line ends, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// `text` without White_Space characters at either end. Bytes that are not
// UTF-8 count as text.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);

// The pieces of `text` between runs of White_Space characters, empty pieces
// skipped.
[[nodiscard]] std::vector<std::string_view> split_at_unicode_white_space(std::string_view text);

} // namespace quorvel
