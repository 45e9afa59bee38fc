/*
 * Checks read_bridge_message, which parses one message text posted by the page's bridge and
 * accepts it only when its key matches the expected one. Success yields the parsed message.
 * Failure yields an error string: kForeignRequestMessage for a wrong, absent or unreadable key, or
 * a refusal when the text or the arguments cannot be parsed.
 */
#include "shell/bridge_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Each case is one message text as the bridge posts it, with the key "K",
// and the book text it carries or the refusal.
TEST(BridgeRequest, ReadsLoneSurrogatesAsReplacementCharacters)
{
    // Splices a raw JSON string body into a save_book message, so each escape in the book reaches
    // the parser untouched.
    const auto save = [](const std::string& book) {
        return R"({"key":"K","kind":"invoke","name":"save_book","args":{"bookId":"b","book":")" + book + R"("}})";
    };
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases {
        {"lone high surrogate", save(R"(a\ud800b)"), "book:a\xEF\xBF\xBD" "b"},
        {"lone low surrogate at the end", save(R"(a\uDC00)"), "book:a\xEF\xBF\xBD"},
        {"two high surrogates", save(R"(\ud800\ud800\udc00)"), "book:\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"a pair stays", save(R"(\ud83d\ude00)"), "book:\xF0\x9F\x98\x80"},
        {"an escaped backslash before u", save(R"(\\ud800)"), "book:\\ud800"},
        {"other escapes", save(R"(\"\n\u00e9)"), "book:\"\n\xC3\xA9"},
        {"another key", R"({"key":"X","kind":"invoke","name":"save_book","args":{}})", kForeignRequestMessage},
        {"no key", R"({"kind":"invoke","name":"save_book","args":{}})", kForeignRequestMessage},
        {"not an object", R"(["K"])", kForeignRequestMessage},
        {"another key before broken arguments", R"({"key":"X","kind":"invoke","name":"save_book","args":{"book":)",
            kForeignRequestMessage},
        {"broken arguments", R"({"key":"K","kind":"invoke","name":"save_book","args":{"book":tru}})",
            "Command `save_book`: its arguments could not be read: "},
        {"unreadable text", "not json", "Request refused: it could not be read: "},
    };
    for (const auto& entry : cases) {
        const auto read = read_bridge_message(entry.text, "K");
        // Folding success and failure into one string lets each case compare a single value, and
        // the "book:" tag keeps a book text from passing for an error.
        const std::string got = read ? "book:" + (*read)["args"]["book"].get<std::string>() : read.error();
        // An expected text ending in ": " is only a prefix, because the parser's own message
        // follows it and is not pinned down here.
        if (entry.expected.ends_with(": "))
            EXPECT_TRUE(got.starts_with(entry.expected)) << entry.name << ": " << got;
        else
            EXPECT_EQ(got, entry.expected) << entry.name;
    }
}

} // namespace
