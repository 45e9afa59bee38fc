#include "base/json_text.h"

#include "base/simd.h"
#include "base/text.h"

#include <glib.h>

#include <array>
#include <optional>
#include <vector>

#if QUORVEL_SSE2
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

using Json = nlohmann::ordered_json;

// How many bytes each byte takes inside a JSON string: 1, 2 for the short
// escapes, 6 for the other control characters.
constexpr auto kEscapedLength = [] {
    std::array<unsigned char, 256> lengths {};
    for (int c = 0; c < 256; ++c)
        lengths[c] = c < 0x20 ? 6 : 1;
    for (unsigned char c : { '\b', '\f', '\n', '\r', '\t', '"', '\\' })
        lengths[c] = 2;
    return lengths;
}();

// What a scan for the next byte to escape stops at besides the JSON escapes
// (control characters, '"' and '\\'): a script literal also escapes every
// byte outside ASCII.
enum class EscapeScan { Json, ScriptLiteral };

// The index of the first byte at or after `from` that the scan stops at, or
// the text's size.
template <EscapeScan Scan>
std::size_t next_escape_byte(std::string_view text, std::size_t from)
{
    const char* data = text.data();
    const std::size_t size = text.size();
#if QUORVEL_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (from + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        // A byte is a control character exactly when min(byte, 0x1f) == byte
        // in unsigned comparison.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1f)), chunk);
        const __m128i hits = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        int mask = _mm_movemask_epi8(hits);
        // The sign bit marks the bytes outside ASCII.
        if constexpr (Scan == EscapeScan::ScriptLiteral)
            mask |= _mm_movemask_epi8(chunk);
        if (mask)
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        from += 16;
    }
#endif
    while (from < size) {
        const auto c = static_cast<unsigned char>(data[from]);
        if (kEscapedLength[c] != 1 || (Scan == EscapeScan::ScriptLiteral && c >= 0x80))
            break;
        ++from;
    }
    return from;
}

void append_string(std::string& out, const std::string& text)
{
    // Text that is not UTF-8 takes the library's careful, replacing path.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t at = next_escape_byte<EscapeScan::Json>(text, 0); at < text.size(); at = next_escape_byte<EscapeScan::Json>(text, start)) {
        out.append(text, start, at - start);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const char escaped[] = { '\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf] };
            out.append(escaped, sizeof escaped);
        }
        }
        start = at + 1;
    }
    out.append(text, start, std::string::npos);
    out += '"';
}

void append_value(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            append_value(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            append_value(out, element);
        }
        out += '}';
        return;
    }
    default:
        out += value.dump();
    }
}

std::size_t estimate_size(const Json& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().size() + 2;
    std::size_t size = 2;
    if (value.is_array())
        for (const auto& element : value)
            size += estimate_size(element) + 1;
    return size;
}

// Walks `text` as a script literal's body, calling `run(start, length)` for
// plain ASCII runs and `escape(code_point)` for the rest. Returns false, part
// way, at the first sequence that is not UTF-8.
template <typename Run, typename Escape>
bool walk_script_literal(std::string_view text, Run run, Escape escape)
{
    std::size_t start = 0;
    for (std::size_t at = next_escape_byte<EscapeScan::ScriptLiteral>(text, 0); at < text.size(); at = next_escape_byte<EscapeScan::ScriptLiteral>(text, start)) {
        run(start, at - start);
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            escape(c);
            start = at + 1;
            continue;
        }
        const auto decoded = decode_utf8_char(text.substr(at));
        if (!decoded)
            return false;
        escape(decoded->code_point);
        start = at + decoded->length;
    }
    run(start, text.size() - start);
    return true;
}

// The literal's length with its quotes, or nothing for text that is not UTF-8.
std::optional<std::size_t> script_literal_length(std::string_view text)
{
    std::size_t length = 2;
    const bool valid = walk_script_literal(
        text, [&](std::size_t, std::size_t count) { length += count; },
        [&](char32_t c) { length += c < 0x80 ? kEscapedLength[c] : c < 0x10000 ? 6 : 12; });
    return valid ? std::optional(length) : std::nullopt;
}

void append_unicode_escape(std::string& out, unsigned unit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char escaped[] = { '\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf], kHex[unit & 0xf] };
    out.append(escaped, sizeof escaped);
}

void append_script_literal(std::string& out, std::string_view text)
{
    out += '"';
    walk_script_literal(
        text, [&](std::size_t start, std::size_t count) { out.append(text.data() + start, count); },
        [&](char32_t c) {
            switch (c) {
            case '"': out += "\\\""; return;
            case '\\': out += "\\\\"; return;
            case '\b': out += "\\b"; return;
            case '\f': out += "\\f"; return;
            case '\n': out += "\\n"; return;
            case '\r': out += "\\r"; return;
            case '\t': out += "\\t"; return;
            default:
                if (c < 0x10000) {
                    append_unicode_escape(out, c);
                } else {
                    append_unicode_escape(out, 0xd800 + ((c - 0x10000) >> 10));
                    append_unicode_escape(out, 0xdc00 + ((c - 0x10000) & 0x3ff));
                }
            }
        });
    out += '"';
}

} // namespace

void write_script_string_list(std::string& out, std::string_view prefix,
    std::span<const std::string* const> strings, std::string_view suffix)
{
    // Text that is not UTF-8 is first replaced the way to_json_text does.
    std::vector<std::string> replaced(strings.size());
    std::vector<std::string_view> texts(strings.size());
    std::size_t size = prefix.size() + suffix.size() + texts.size();
    for (std::size_t index = 0; index < strings.size(); ++index) {
        texts[index] = *strings[index];
        auto length = script_literal_length(texts[index]);
        if (!length) {
            replaced[index] = Json::parse(Json(*strings[index]).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
            texts[index] = replaced[index];
            length = script_literal_length(texts[index]);
        }
        size += *length;
    }
    out.clear();
    out.reserve(size);
    out += prefix;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0)
            out += ',';
        append_script_literal(out, texts[index]);
    }
    out += suffix;
}

std::size_t next_json_string_escape(std::string_view text, std::size_t from)
{
    return next_escape_byte<EscapeScan::Json>(text, from);
}

std::string to_json_text(const Json& value)
{
    std::string out;
    out.reserve(estimate_size(value) + 16);
    append_value(out, value);
    return out;
}

} // namespace quorvel
