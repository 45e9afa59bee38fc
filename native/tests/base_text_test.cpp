/*
 * Tests lossy_utf8 and the Unicode white-space trim and split: ASCII white space, non-ASCII spaces
 * and separators, characters outside White_Space, and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace quorvel {
namespace {

TEST(Utf8, LossyTextReplacesEachBadSequence)
{
    // The cut-off sequence \xe2\x82 becomes a single U+FFFD, just like the lone \xff.
    EXPECT_EQ(lossy_utf8("a\xff" "b\xe2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("fine ✓"), "fine ✓");
}

TEST(Utf8, TrimsAndSplitsAtUnicodeWhiteSpace)
{
    struct Case {
        std::string text;
        std::string trimmed;
        std::vector<std::string> pieces;
    };
    // In UTF-8, U+00A0 is the two bytes C2 A0; the last case uses those bytes alone, and they must
    // stay ordinary text.
    const std::string nbsp = "\u00A0", ideographic = "\u3000", next_line = "\u0085", zero_width = "\u200B";
    const std::vector<Case> cases {
        {"", "", {}},
        {" \t\n\r\v\f", "", {}},
        {"  My Book  ", "My Book", {"My", "Book"}},
        {nbsp + "Ünïcode" + ideographic + "title" + "\u2029", "Ünïcode" + ideographic + "title", {"Ünïcode", "title"}},
        {next_line + "a\u2003\u2003b" + "\u202F", "a\u2003\u2003b", {"a", "b"}},
        // Not White_Space: the zero-width space and the byte-order mark.
        {zero_width + "x" + "\uFEFF", zero_width + "x" + "\uFEFF", {zero_width + "x" + "\uFEFF"}},
        {"GET /callback?code=1 HTTP/1.1\r\n", "GET /callback?code=1 HTTP/1.1", {"GET", "/callback?code=1", "HTTP/1.1"}},
        // Bytes that are not UTF-8 are never taken for white space.
        {" \xA0x\xC2 ", "\xA0x\xC2", {"\xA0x\xC2"}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(trim_unicode_white_space(entry.text), entry.trimmed) << entry.text;
        const auto pieces = split_at_unicode_white_space(entry.text);
        // Copied into strings so the pieces compare with the expected vector, whatever element
        // type the split returns.
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), entry.pieces) << entry.text;
    }
}

} // namespace
} // namespace quorvel
