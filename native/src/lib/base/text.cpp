/*
 * Validates and decodes UTF-8 and finds Unicode white space in byte strings. find_utf8_fault skips
 * ASCII runs in wide blocks and checks each multi-byte sequence with sequence_width and
 * second_byte_fits. check_utf8 turns its result into an error message, and lossy_utf8 calls it
 * repeatedly to splice in U+FFFD. Trimming and splitting decode one code point at a time through
 * decode_utf8_char, so bytes that are not UTF-8 stay as ordinary text.
 */
#include "base/text.h"

#include "base/simd.h"

#if QUORVEL_SSE2
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

bool is_continuation(unsigned char byte)
{
    // Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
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
    // Continuation bytes, 0xC0 and 0xC1 (which could only start overlong two-byte forms), and 0xF5
    // and above never start a sequence.
    return 0;
}

// The second byte of a multi-byte sequence is narrowed by its first byte so
// that overlong forms, surrogates and code points above U+10FFFF fail.
bool second_byte_fits(unsigned char first, unsigned char second)
{
    // For example, E0 80 could only encode a code point below U+0800 in a longer form, ED A0 would
    // start a surrogate, and F4 90 would go past U+10FFFF.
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

// The length of the code point at the start of `bytes` when it is one of
// the White_Space characters, 0 otherwise.
std::size_t white_space_length(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80)
        return is_unicode_white_space(first) ? 1 : 0;
    const auto decoded = decode_utf8_char(bytes);
    return decoded && is_unicode_white_space(decoded->code_point) ? decoded->length : 0;
}

// The same for the code point that ends `bytes`.
std::size_t trailing_white_space_length(std::string_view bytes)
{
    // Steps back over up to three continuation bytes to the lead byte of the last character. A
    // white space character counts only if its decoded length reaches exactly to the end, so a
    // stray continuation or a cut-off sequence gives 0.
    for (std::size_t width = 1; width <= 4 && width <= bytes.size(); ++width) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - width]);
        if (is_continuation(lead))
            continue;
        return white_space_length(bytes.substr(bytes.size() - width)) == width ? width : 0;
    }
    return 0;
}

} // namespace

std::optional<Utf8Char> decode_utf8_char(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80)
        return Utf8Char {first, 1};
    const std::size_t width = sequence_width(first);
    // The width is checked against the size first, so bytes[1] exists whenever it is read.
    if (width == 0 || width > bytes.size() || !second_byte_fits(first, static_cast<unsigned char>(bytes[1])))
        return std::nullopt;
    // Keeps the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for widths 2, 3 and 4.
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    char32_t code_point = first & (0xFF >> (width + 1));
    for (std::size_t index = 1; index < width; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (!is_continuation(byte))
            return std::nullopt;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return Utf8Char {code_point, width};
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_unicode_white_space(char32_t code_point)
{
    switch (code_point) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

std::string_view trim_unicode_white_space(std::string_view text)
{
    // Each condition holds the length it found, and a length of 0 ends the loop.
    while (const std::size_t length = white_space_length(text))
        text.remove_prefix(length);
    while (const std::size_t length = trailing_white_space_length(text))
        text.remove_suffix(length);
    return text;
}

std::vector<std::string_view> split_at_unicode_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0, index = 0;
    while (index < text.size()) {
        // A byte that starts no white space advances by one. Continuation bytes never decode, so a
        // multi-byte character is stepped through byte by byte without being split.
        if (const std::size_t length = white_space_length(text.substr(index))) {
            if (index > start)
                pieces.push_back(text.substr(start, index - start));
            index += length;
            start = index;
        } else {
            ++index;
        }
    }
    // Keeps the last piece, which runs to the end of the text.
    if (index > start)
        pieces.push_back(text.substr(start, index - start));
    return pieces;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = bytes.size();
    std::size_t index = 0;
    while (index < length) {
        // Plain ASCII runs are checked 64, then 8 bytes at a time.
#if QUORVEL_SSE2
        while (index + 64 <= length) {
            // ORing four 16-byte loads and testing their top bits finds any byte of 0x80 or more
            // among 64 bytes with one movemask.
            const auto* block = reinterpret_cast<const __m128i*>(data + index);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            if (_mm_movemask_epi8(any) != 0)
                break;
            index += 64;
        }
#endif
        while (index + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + index, 8);
            // A high bit set in any of the 8 bytes stops the fast path, and the byte-by-byte code
            // below handles that byte.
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
        // A stray continuation byte or an invalid lead byte is a one-byte error.
        if (width == 0)
            return Utf8Fault {start, 1};
        // When the input ends right after a lead byte, the sequence is incomplete and has no error
        // length.
        if (start + 1 >= length)
            return Utf8Fault {start, std::nullopt};
        if (!second_byte_fits(first, data[start + 1]))
            return Utf8Fault {start, 1};
        for (std::size_t offset = 2; offset < width; ++offset) {
            if (start + offset >= length)
                return Utf8Fault {start, std::nullopt};
            // The error covers the bytes checked so far: E2 82 41 gives an error of 2 bytes from
            // the E2.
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
        // An incomplete tail becomes a single U+FFFD and ends the conversion, however many bytes
        // it had.
        if (!fault->error_length)
            break;
        // Only the bad bytes are skipped, so the byte after them is checked again as a possible
        // start: 'a' C3 41 gives 'a', U+FFFD, 'A'.
        bytes.remove_prefix(fault->valid_up_to + *fault->error_length);
    }
    return text;
}

} // namespace quorvel
