/*
 * Checks the embedded copy of the web root against the files on disk, and the request-path lookup
 * served from it. The first test walks QUORVEL_WEB_ROOT and demands that each regular file is
 * found under its slash-led key with identical bytes, and that the embedded table holds no extra
 * entries. The second traces request paths through serve_embedded_path's fallback chain. The third
 * maps file names to content types.
 */
#include "shell/assets.h"
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorvel;

namespace {

std::string web_file(const std::string& relative)
{
    // Binary mode keeps the bytes exactly as stored, so the comparison with the embedded copy is
    // byte for byte.
    std::ifstream in(std::filesystem::path(QUORVEL_WEB_ROOT) / relative, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

TEST(EmbeddedAssets, HoldEveryFileOfTheWebRootCompressedAndExact)
{
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUORVEL_WEB_ROOT)) {
        // Only regular files count, so directories are skipped both here and in the total compared
        // after the loop.
        if (!entry.is_regular_file())
            continue;
        ++files;
        // The key is the path relative to the root in generic form with '/' separators, plus a
        // leading slash: <root>/vendor/lucide.js gives /vendor/lucide.js.
        const std::string key = "/" + std::filesystem::relative(entry.path(), QUORVEL_WEB_ROOT).generic_string();
        const auto bytes = find_embedded_file(key);
        ASSERT_TRUE(bytes) << key;
        // The key without its slash is the relative path again, so the disk file can be read back
        // for the comparison.
        EXPECT_EQ(*bytes, web_file(key.substr(1))) << key;
    }
    // Every disk file was found above, so equal counts show the table holds nothing beyond them.
    EXPECT_EQ(embedded_assets().size(), files);
    // Lookups are exact: a key without its leading slash, or in another case, is not found.
    EXPECT_FALSE(find_embedded_file("index.html")) << "keys carry a leading slash";
    EXPECT_FALSE(find_embedded_file("/INDEX.HTML"));
}

TEST(EmbeddedAssets, ServeRequestPathsThroughTheFallbackChain)
{
    const std::string index = web_file("index.html");
    const std::string studio = web_file("studio.html");
    struct Case {
        const char* path;
        const std::string& body;
        const char* type;
    };
    // A missing page falls back to index.html, yet the content type still follows the requested
    // path's extension, so /missing.js answers with the index bytes as text/javascript.
    const Case cases[] = {
        { "", index, "text/html" },
        { "/", index, "text/html" },
        { "/index.html", index, "text/html" },
        { "/studio.html", studio, "text/html" },
        { "/studio", studio, "text/html" },          // path + ".html"
        { "/studio/", studio, "text/html" },         // one trailing "/" removed
        { "/%73tudio.html", studio, "text/html" },   // percent-encoding decoded
        { "/no-such-page", index, "text/html" },     // no extension: start page
        { "/vendor/", index, "text/html" },          // folder, no index inside
        { "/missing.js", index, "text/javascript" }, // type from the requested path
        { "/%ff%fe.css", index, "text/css" },        // invalid UTF-8 is replaced, not refused
    };
    for (const auto& test : cases) {
        const ServedFile served = serve_embedded_path(test.path);
        EXPECT_EQ(served.bytes, test.body) << test.path;
        EXPECT_EQ(served.content_type, test.type) << test.path;
    }
}

TEST(EmbeddedAssets, ChooseContentTypesByExtension)
{
    EXPECT_EQ(content_type_for("save-coordinator.mjs"), "text/javascript");
    EXPECT_EQ(content_type_for("vendor/lucide.js"), "text/javascript");
    EXPECT_EQ(content_type_for("studio.css"), "text/css");
    EXPECT_EQ(content_type_for("studio.html"), "text/html");
    // The dot in the folder name vendor.d is not taken as an extension; readme has none and gets
    // text/html.
    EXPECT_EQ(content_type_for("vendor.d/readme"), "text/html");
}
