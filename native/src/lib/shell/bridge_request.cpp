/*
 * Parses one bridge message and checks that its key matches this run's key. Before parsing,
 * escaped lone surrogates are replaced, because the JSON parser refuses them. During parsing, a
 * callback records the top-level key and name strings. A message that later fails to parse can
 * then still be called foreign or be blamed on the named command.
 */
#include "shell/bridge_request.h"
#include "base/text.h"

#include <cstring>
#include <optional>
#include <string>

namespace quorvel {

namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at)
{
    // All six characters must be present; a short tail or a non-hex digit gives -1, which the
    // callers treat as no surrogate.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t index = at + 2; index < at + 6; ++index) {
        const int digit = hex_digit_value(text[index]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The JSON text with each escaped lone surrogate written as "\ufffd", or
// nothing when it holds none. Backslashes occur only in escapes, so the text
// is walked from one escape to the next.
std::optional<std::string> without_lone_surrogates(std::string_view text)
{
    std::optional<std::string> repaired;
    std::size_t copied = 0;
    std::size_t at = 0;
    while (true) {
        const void* found = at < text.size() ? std::memchr(text.data() + at, '\\', text.size() - at) : nullptr;
        if (!found)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        const int unit = escaped_unit(text, at);
        // Any other escape, including an escaped backslash, is stepped over by two characters.
        // This keeps the second backslash of a pair from being read as the start of a new escape.
        if (unit < 0xD800 || unit > 0xDFFF) {
            at += 2;
            continue;
        }
        // A high surrogate followed at once by an escaped low one is a valid pair, and all twelve
        // characters are kept.
        if (unit <= 0xDBFF) {
            const int next = escaped_unit(text, at + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                at += 12;
                continue;
            }
        }
        if (!repaired)
            repaired.emplace().reserve(text.size());
        repaired->append(text.substr(copied, at - copied));
        repaired->append("\\ufffd");
        at += 6;
        copied = at;
    }
    if (repaired)
        repaired->append(text.substr(copied));
    return repaired;
}

} // namespace

Result<Json> read_bridge_message(std::string_view text, std::string_view key)
{
    const auto repaired = without_lone_surrogates(text);
    const std::string_view input = repaired ? std::string_view(*repaired) : text;

    // What the top level held before any fault: the key and the command's name.
    std::string member;
    std::optional<std::string> seen_key;
    std::optional<std::string> seen_name;
    // The callback only watches, and returning true keeps every value in the result. Only string
    // keys and string values at the top level are recorded, each value under the last key seen.
    const auto note = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string())
            member = parsed.get<std::string>();
        else if (depth == 1 && event == Json::parse_event_t::value && parsed.is_string()) {
            if (member == "key")
                seen_key = parsed.get<std::string>();
            else if (member == "name")
                seen_name = parsed.get<std::string>();
        }
        return true;
    };
    try {
        Json message = Json::parse(input, note);
        const auto found = message.is_object() ? message.find("key") : message.end();
        // A message that parses but is not an object, has no string key, or carries another key is
        // refused as foreign.
        if (found == message.end() || !found->is_string() || found->get_ref<const std::string&>() != key)
            return failure(kForeignRequestMessage);
        return message;
    } catch (const Json::parse_error& error) {
        // A wrong key seen before the fault still counts as foreign. Without a key, the generic
        // refusal is given, even if a name was seen.
        if (seen_key && *seen_key != key)
            return failure(kForeignRequestMessage);
        if (seen_key && seen_name)
            return failure("Command `" + *seen_name + "`: its arguments could not be read: " + error.what());
        return failure(std::string("Request refused: it could not be read: ") + error.what());
    }
}

} // namespace quorvel
