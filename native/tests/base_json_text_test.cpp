#include "base/json_text.h"

#include <gtest/gtest.h>

using nlohmann::json;
using quorvel::to_json_text;

TEST(JsonText, WritesWhatTheLibraryWrites)
{
    const json cases[] = {
        nullptr,
        true,
        -5,
        1.5,
        "",
        "plain",
        "quote \" backslash \\ slash / tab \t newline \n return \r bell \x07 nul-free \x1f end",
        "Die “Reise” – 旅 \u2028 emoji 😀",
        json::array({ "a", json::array(), json::object(), 3, nullptr }),
        json { { "value", json::array({ "{\"book\":{\"id\":\"b\"}}", "x" }) }, { "z", false }, { "a", 1 } },
    };
    for (const auto& value : cases) {
        EXPECT_EQ(to_json_text(value), value.dump()) << value.dump();
        EXPECT_EQ(json::parse(to_json_text(value)), value);
    }
}

TEST(JsonText, ReplacesBytesThatAreNotUtf8)
{
    const json value = json::array({ std::string("ok \xff\xfe end"), std::string("\xc3") });
    EXPECT_EQ(to_json_text(value), "[\"ok \xef\xbf\xbd\xef\xbf\xbd end\",\"\xef\xbf\xbd\"]");
}

TEST(JsonText, FindsEscapesAtEveryPositionOfLongText)
{
    // Long runs exercise the sixteen-byte scan and its tail at every offset.
    for (const char special : { '"', '\\', '\n', '\x01', '\x1f' }) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text(40, 'a');
            text[at] = special;
            text += "é";
            EXPECT_EQ(to_json_text(json(text)), json(text).dump()) << int(special) << " at " << at;
        }
    }
}
