/*
 * Percent-encodes text for form bodies, query strings and single URL path segments, and decodes
 * form text leniently. Form encoding keeps ASCII letters, digits and "*-._", turns a space into
 * '+', and escapes every other byte as '%' plus two upper-case hex digits. Path encoding keeps '~'
 * instead of '*' and has no '+' rule, so a space becomes "%20".
 */
#include "drive/form_encoding.h"

#include "base/text.h"

namespace quorvel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_ascii_alphanumeric(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

void append_escaped(std::string& out, unsigned char byte)
{
    out += '%';
    // For example, byte 0xE9 becomes "%E9": the high nibble 14 picks 'E' and the low nibble 9
    // picks '9'.
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

std::string decode_component(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '+') {
            bytes += ' ';
        } else if (character == '%' && index + 2 < text.size() && hex_digit_value(text[index + 1]) >= 0 && hex_digit_value(text[index + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit_value(text[index + 1]) * 16 + hex_digit_value(text[index + 2]));
            index += 2;
        } else {
            bytes += character;
        }
    }
    // Decoded bytes need not form valid UTF-8, so the result is passed through lossy_utf8.
    return lossy_utf8(bytes);
}

} // namespace

void append_form_encoded(std::string& out, std::string_view text)
{
    for (const unsigned char byte : text) {
        if (is_ascii_alphanumeric(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_')
            out += static_cast<char>(byte);
        else if (byte == ' ')
            out += '+';
        else
            append_escaped(out, byte);
    }
}

// For example, {{"a b", "x&y"}} gives "a+b=x%26y". Pairs are joined by '&' in the order given.
std::string form_encode(std::initializer_list<FormPair> pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty())
            out += '&';
        append_form_encoded(out, name);
        out += '=';
        append_form_encoded(out, value);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const std::size_t end = text.find('&');
        const std::string_view sequence = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Empty pieces from "&&" or a trailing '&' are skipped, and a piece without '=' gets an
        // empty value, so "a=1&&b" gives (a, 1) and (b, "").
        if (sequence.empty())
            continue;
        const std::size_t equals = sequence.find('=');
        const std::string_view name = sequence.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
        pairs.emplace_back(decode_component(name), decode_component(value));
    }
    return pairs;
}

std::string path_segment_encode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char byte : text) {
        if (is_ascii_alphanumeric(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~')
            out += static_cast<char>(byte);
        else
            append_escaped(out, byte);
    }
    return out;
}

} // namespace quorvel
