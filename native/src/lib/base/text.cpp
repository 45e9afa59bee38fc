#include "base/text.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvel {

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

std::size_t sequence_width(unsigned char first)
{
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

// The second byte of a multi-byte sequence is narrowed by its first byte so
// that overlong forms, surrogates and code points above U+10FFFF fail.
bool second_byte_fits(unsigned char first, unsigned char second)
{
    switch (first) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return is_continuation(second);
    }
}

} // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = bytes.size();
    std::size_t index = 0;
    while (index < length) {
        // Plain ASCII runs are checked 64, then 8 bytes at a time.
        while (index + 64 <= length) {
            const auto* block = reinterpret_cast<const __m128i*>(data + index);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            if (_mm_movemask_epi8(any) != 0)
                break;
            index += 64;
        }
        while (index + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + index, 8);
            if (word & 0x8080808080808080ull)
                break;
            index += 8;
        }
        if (index >= length)
            break;
        const unsigned char first = data[index];
        if (first < 0x80) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        const std::size_t width = sequence_width(first);
        if (width == 0)
            return Utf8Fault {start, 1};
        if (start + 1 >= length)
            return Utf8Fault {start, std::nullopt};
        if (!second_byte_fits(first, data[start + 1]))
            return Utf8Fault {start, 1};
        for (std::size_t offset = 2; offset < width; ++offset) {
            if (start + offset >= length)
                return Utf8Fault {start, std::nullopt};
            if (!is_continuation(data[start + offset]))
                return Utf8Fault {start, offset};
        }
        index = start + width;
    }
    return std::nullopt;
}

Status check_utf8(std::string_view bytes)
{
    const auto fault = find_utf8_fault(bytes);
    if (!fault)
        return {};
    if (fault->error_length)
        return failure("invalid utf-8 sequence of " + std::to_string(*fault->error_length) + " bytes from index "
            + std::to_string(fault->valid_up_to));
    return failure("incomplete utf-8 byte sequence from index " + std::to_string(fault->valid_up_to));
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto fault = find_utf8_fault(bytes);
        if (!fault) {
            text.append(bytes);
            break;
        }
        text.append(bytes.substr(0, fault->valid_up_to));
        text.append("\xEF\xBF\xBD");
        if (!fault->error_length)
            break;
        bytes.remove_prefix(fault->valid_up_to + *fault->error_length);
    }
    return text;
}

namespace {

// The code point at the start of `text` and its length in bytes; an
// invalid byte reads as itself, one byte long.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > text.size())
        return {lead, 1};
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const auto continuation = static_cast<unsigned char>(text[index]);
        if ((continuation & 0xC0) != 0x80)
            return {lead, 1};
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    return {code_point, length};
}

} // namespace

bool is_white_space(char32_t code_point)
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0
        || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028
        || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    const auto pieces = split_white_space(text);
    if (pieces.empty())
        return text.substr(0, 0);
    const char* first = pieces.front().data();
    const char* last = pieces.back().data() + pieces.back().size();
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto [code_point, length] = next_code_point(text.substr(index));
        if (is_white_space(code_point)) {
            if (start != std::string_view::npos)
                pieces.push_back(text.substr(start, index - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = index;
        }
        index += length;
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace quorvel
