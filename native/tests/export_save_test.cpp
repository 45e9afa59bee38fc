// Saving an export: the argument checks, the suggested name, and the save
// through stand-in dialog programs when no desktop portal can be reached.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "dialog_support.h"
#include "export/save.h"

namespace quorvel {
namespace {

using testing::slurp;
using testing::spit;

TEST(ExportExtension, OnlyTheTenExactNames)
{
    // Only these ten lower-case names are accepted; case changes, a leading dot, a trailing space
    // or any other name are refused.
    for (const char* accepted : {"md", "txt", "csv", "fdx", "rtf", "doc", "pdf", "opml", "docx", "epub"})
        EXPECT_TRUE(is_export_extension(accepted)) << accepted;
    for (const char* refused : {"MD", "Txt", ".md", "", "markdown", "docx ", "html"})
        EXPECT_FALSE(is_export_extension(refused)) << refused;
}

TEST(ExportFileTitle, SanitisesTrimsAndCuts)
{
    const std::string letters130(130, 'a');
    const std::string letters119(119, 'b');
    struct Case {
        std::string title;
        std::string expected;
    };
    // Control characters, including tab, newline, NUL, U+0085 and U+007F, and each of <>:"/\|?*
    // become _. Surrounding whitespace, Unicode spaces included, is trimmed; an empty result
    // becomes Untitled book, but a tab turns into _ and so survives. At most 120 characters are
    // kept, counted as code points, so the emoji stays; 119 b's, a space and ten c's cut to 119
    // b's plus a space, which is then trimmed.
    const std::vector<Case> cases {
        {"", "Untitled book"},
        {" \t ", "_"},
        {"   ", "Untitled book"},
        {"Act 1/2: Why?", "Act 1_2_ Why_"},
        {"<>:\"/\\|?*", "_________"},
        {letters130, std::string(120, 'a')},
        {letters119 + " " + "cccccccccc", letters119},
        {"The End\n", "The End_"},
        {"\tTabbed", "_Tabbed"},
        {"தமிழ் நாவல்", "தமிழ் நாவல்"},
        {".hidden", ".hidden"},
        {std::string("a\0b", 3), "a_b"},
        {"a\u0085b\u007f", "a_b_"},
        {"\u3000Wide\u00a0\u2003", "Wide"},
        {std::string(119, 'x') + "\U0001F600tail", std::string(119, 'x') + "\U0001F600"},
        {"-draft", "-draft"},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(export_file_title(title), expected) << title;
}

class ExportSave : public testing::StandInDialogs {
protected:
    void SetUp() override
    {
        StandInDialogs::SetUp();
        std::filesystem::create_directories(m_root / "out");
    }

    // A dialog program that writes its arguments one per line, then runs `body`.
    void stand_in(const std::string& program, const std::string& body)
    {
        // PATH is narrowed for the script; its output from body is read as the path the user
        // picked.
        write_program(program, "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                + arguments_file().string() + "'\n" + body + "\n");
    }
    bool ran() const { return std::filesystem::exists(arguments_file()); }
    std::filesystem::path out(const std::string& name) const { return m_root / "out" / name; }
};

TEST_F(ExportSave, RefusalsComeBeforeAnyDialog)
{
    stand_in("zenity", "echo '" + out("x").string() + "'");
    struct Case {
        std::string extension;
        std::string content;
        std::string message;
    };
    // Format checks come before content checks. The base64 must be padded, carry no whitespace,
    // have no stray bits in its last character and no data after padding; aGk= passes while aGl=
    // fails.
    const std::vector<Case> cases {
        {"MD", "aGk=", "Unsupported export format"},
        {".md", "aGk=", "Unsupported export format"},
        {"markdown", "!!", "Unsupported export format"},
        {"md", "aGk", "Invalid export data"},
        {"md", "aG\nk=", "Invalid export data"},
        {"md", "aGl=", "Invalid export data"},
        {"md", "====", "Invalid export data"},
        {"md", "aGk=\n", "Invalid export data"},
        {"md", " aGk=", "Invalid export data"},
        {"md", "aGk=aGk=", "Invalid export data"},
    };
    for (const auto& [extension, content, message] : cases) {
        const auto result = save_compiled_export("Book", extension, content);
        ASSERT_FALSE(result) << extension << " " << content;
        EXPECT_EQ(result.error(), message) << extension << " " << content;
    }
    // No dialog was started and nothing was written.
    EXPECT_FALSE(ran());
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "out"));
}

TEST_F(ExportSave, ZenityAsksWithNameFilterAndOverwriteQuestion)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    stand_in("zenity", "echo '" + out("My Book.docx").string() + "'");
    spit(out("My Book.docx"), "older and longer content");

    // The title is trimmed and sanitised to My_Book_ before it becomes the suggested name.
    EXPECT_EQ(save_compiled_export("  My/Book? ", "docx", base64_encode(bytes)), Result<bool>(true));
    EXPECT_EQ(arguments(),
        "--file-selection\n--save\n--confirm-overwrite\n--filename=My_Book_.docx\n--file-filter=docx | *.docx\n");
    // All 256 byte values round-trip, and the older, longer file is fully replaced, not partly
    // overwritten.
    EXPECT_EQ(slurp(out("My Book.docx")), bytes);
    // Nothing else is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "out"), {}), 1);
}

TEST_F(ExportSave, EmptyContentWritesAnEmptyFile)
{
    stand_in("zenity", "echo '" + out("empty.txt").string() + "'");
    // An empty title gets the default name, and empty content still creates a zero-byte file.
    EXPECT_EQ(save_compiled_export("", "txt", ""), Result<bool>(true));
    EXPECT_EQ(arguments(),
        "--file-selection\n--save\n--confirm-overwrite\n--filename=Untitled book.txt\n--file-filter=txt | *.txt\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(out("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(out("empty.txt")), 0u);
}

TEST_F(ExportSave, CancelWritesNothing)
{
    stand_in("zenity", "exit 1");
    // A dialog that exits with status 1 counts as a cancel, giving false rather than an error.
    EXPECT_EQ(save_compiled_export("Book", "md", "aGk="), Result<bool>(false));
    EXPECT_TRUE(ran());
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "out"));
}

TEST_F(ExportSave, NoDialogProgramIsACancel)
{
    EXPECT_EQ(save_compiled_export("Book", "md", "aGk="), Result<bool>(false));
}

TEST_F(ExportSave, WriteFailureGivesTheSystemText)
{
    spit(out("plain"), "a file, not a folder");
    stand_in("zenity", "echo '" + out("plain").string() + "/Book.md'");
    const auto result = save_compiled_export("Book", "md", "aGk=");
    ASSERT_FALSE(result);
    // The chosen path goes through a regular file, so the write fails with the system text and
    // number.
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    // The existing file is left untouched, and nothing else is created.
    EXPECT_EQ(slurp(out("plain")), "a file, not a folder");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "out"), {}), 1);
}

TEST_F(ExportSave, KdialogGetsTheNameAsAPathAndTheFilter)
{
    stand_in("kdialog", "echo '" + out("draft.md").string() + "'");
    EXPECT_EQ(save_compiled_export("-draft", "md", "aGk="), Result<bool>(true));
    // kdialog gets the name with a ./ prefix, so the leading hyphen is not read as an option, and
    // a pattern|label filter.
    EXPECT_EQ(arguments(), "--getsavefilename\n./-draft.md\n*.md|md\n");
    EXPECT_EQ(slurp(out("draft.md")), "hi");
}

TEST_F(ExportSave, TwoSavesRunTogether)
{
    // Each stand-in waits until the other has started; saves that took
    // turns would time out and cancel.
    const auto started = m_root / "started";
    // Each run takes its name from --filename, leaves a started- marker, and waits up to 100
    // rounds of 0.05 seconds for two markers before answering with that name inside out.
    stand_in("zenity",
        "name=$(for a in \"$@\"; do case \"$a\" in --filename=*) echo \"${a#--filename=}\";; esac; done)\n"
        "touch '" + started.string() + "-'\"$name\"\n"
        "i=0; while [ \"$(ls '" + m_root.string() + "' | grep -c '^started-')\" -lt 2 ]; do\n"
        "  i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.05; done\n"
        "echo '" + (m_root / "out").string() + "/'\"$name\"");
    Result<bool> first = false;
    Result<bool> second = false;
    std::thread one([&] { first = save_compiled_export("One", "txt", "MQ=="); });
    std::thread two([&] { second = save_compiled_export("Two", "txt", "Mg=="); });
    one.join();
    two.join();
    EXPECT_EQ(first, Result<bool>(true));
    EXPECT_EQ(second, Result<bool>(true));
    EXPECT_EQ(slurp(out("One.txt")), "1");
    EXPECT_EQ(slurp(out("Two.txt")), "2");
}

} // namespace
} // namespace quorvel
