#include "base/handles.h"
#include "base/json_text.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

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

TEST(ScriptStringList, ScriptEngineReadsTheSameStringsAsFromJsonText)
{
    // Every character JSON escapes, text outside ASCII (two-, three- and
    // four-byte, the line separators), bytes that are not UTF-8 (stray,
    // overlong, surrogates, beyond U+10FFFF, cut off at the end), a nul byte,
    // and a long run that crosses the sixteen-byte scan.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    const std::vector<std::string> strings {
        "",
        controls + "\"\\/ end",
        "Die “Reise” – 旅 é \u2028 \u2029 emoji 😀 \U0010FFFF",
        std::string("ok \xff\xfe end \xc3"),
        std::string("stray \x80 overlong \xc0\x80 \xe0\x80\xaf \xf0\x80\x80\xaf end"),
        std::string("surrogate \xed\xa0\x80 \xed\xbf\xbf last \xed\x9f\xbf"),
        std::string("beyond \xf4\x90\x80\x80 \xf5\x80\x80\x80 last \xf4\x8f\xbf\xbf"),
        std::string("cut \xe6\x97"),
        std::string("cut \xf0\x9f\x98"),
        std::string("lead then ASCII \xe6" "a\xe6\x97" "b"),
        std::string("nul \0 byte", 11),
        std::string(50, 'a') + "é" + std::string(33, 'b') + "\"" + std::string(17, 'c'),
        "{\"book\":{\"id\":\"b\",\"title\":\"<p>Ünïcödé</p>\"}}",
    };
    std::vector<const std::string*> pointers;
    for (const auto& text : strings)
        pointers.push_back(&text);

    // The buffer's earlier text is replaced.
    std::string script(1 << 16, 'x');
    quorvel::write_script_string_list(script, "take([", pointers, "]);");
    for (const unsigned char c : script)
        ASSERT_LT(c, 0x80) << "the script is ASCII only";

    using quorvel::GObjectPtr;
    GObjectPtr<JSCContext> context(jsc_context_new());
    const auto run = [&](const std::string& code) {
        return GObjectPtr<JSCValue>(jsc_context_evaluate(context.get(), code.data(), static_cast<gssize>(code.size())));
    };
    run("var taken; function take(list) { taken = list; }");
    run(script);
    JSCException* exception = jsc_context_get_exception(context.get());
    ASSERT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
    // The reply as the page got it so far: the value made from the JSON text.
    GObjectPtr<JSCValue> expected(jsc_value_new_from_json(context.get(), to_json_text(json(strings)).c_str()));
    jsc_context_set_value(context.get(), "expected", expected.get());
    EXPECT_TRUE(jsc_value_to_boolean(
        run("taken.length === expected.length && taken.every((text, i) => text === expected[i])").get()));
    // 32 controls, three escaped characters and " end"; U+1F600 is read as
    // one code point from its pair.
    quorvel::GStringPtr summary(jsc_value_to_string(run("taken[1].length + ':' + taken[2].codePointAt(28)").get()));
    EXPECT_STREQ(summary.get(), "39:128512");
}
