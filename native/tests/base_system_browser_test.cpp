#include "base/system_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Replaces PATH for the lifetime of the object.
struct ScopedPath {
    std::string saved;
    // An unset PATH is saved as the empty string and set back that way on destruction.
    explicit ScopedPath(const std::string& path)
        : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved.c_str(), 1); }
};

fs::path make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "quorvel-browser-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable string.
    return mkdtemp(pattern.data());
}

} // namespace

TEST(SystemBrowser, PassesTheUrlAsOneUnquotedArgument)
{
    const fs::path dir = make_temp_dir();
    const fs::path record = dir / "argv.txt";
    {
        std::ofstream script(dir / "xdg-open");
        // Writing to a .part file and then moving it makes the record appear only once it is
        // complete, so the polling below never reads half a file.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".part'\nmv '" << record.string()
               << ".part' '" << record.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    ScopedPath path(dir.string() + ":/usr/bin:/bin");

    // Ampersands, a space and both kinds of quote would split or change the URL if a shell read
    // it; the record must show exactly one argument equal to it.
    const std::string url = "https://example.test/auth?a=1&b=two words&c=\"q\"&d='s'";
    ASSERT_TRUE(quorvel::open_system_browser(url));
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "1\n" + url + "\n");
    fs::remove_all(dir);
}

TEST(SystemBrowser, ReportsAMissingProgram)
{
    const fs::path dir = make_temp_dir();
    ScopedPath path(dir.string());
    const auto result = quorvel::open_system_browser("https://example.test/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not open the system browser: No such file or directory (os error 2)");
    fs::remove_all(dir);
}
