/*
 * Tests the file helpers in a throwaway home folder: whole-file replacement by atomic_write,
 * owner-only modes, directory creation, existence checks and removal of absent files. The fixture
 * lists root's entries in sorted order and reads permission bits, so a test can check for leftover
 * temporary files and for the mode a write produced.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::slurp;

class Files : public testing::ThrowawayHome {
protected:
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static mode_t permissions(const std::filesystem::path& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // Masks off the file-type bits, so a regular file with mode 0100644 reads as 0644.
        return status.st_mode & 0777;
    }
};

TEST_F(Files, AtomicWriteReplacesWholeFiles)
{
    const auto target = root / "storage.json";
    ASSERT_TRUE(atomic_write(target, "first"));
    ASSERT_TRUE(atomic_write(target, "second"));
    EXPECT_EQ(slurp(target), "second");
    ASSERT_TRUE(atomic_write(root / "plain", "x"));
    // Only the fixture's home folder and the two written names remain, so neither write left a
    // temporary file behind.
    EXPECT_EQ(names(), (std::vector<std::string> {"home", "plain", "storage.json"}));

    // Writing into a folder that does not exist fails with the OS error text and does not create
    // the folder.
    EXPECT_EQ(atomic_write(root / "missing" / "book-1.qbk", "x").error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

TEST_F(Files, PrivateFilesAreTheOwnersOnlyEvenWhenReplacingOthers)
{
    // A fixed umask makes the plain write's mode 0644 whatever umask the test runner has; the old
    // umask is restored at the end.
    const mode_t saved = ::umask(022);
    const auto token = root / "token.json";
    ASSERT_TRUE(atomic_write(token, "readable"));
    EXPECT_EQ(permissions(token), 0644u);
    // Replacing a file that was 0644 still gives 0600, so the old file's mode is not carried over.
    ASSERT_TRUE(atomic_write(token, "secret", FileMode::Private));
    EXPECT_EQ(permissions(token), 0600u);
    EXPECT_EQ(slurp(token), "secret");
    ::umask(saved);
}

TEST_F(Files, ChecksAndDirectories)
{
    const auto nested = root / "a" / "b" / "c";
    ASSERT_TRUE(make_directories(nested));
    ASSERT_TRUE(make_directories(nested)) << "an existing directory is fine";
    ASSERT_TRUE(atomic_write(nested / "file", "x"));
    EXPECT_TRUE(directory_exists(nested));
    EXPECT_FALSE(directory_exists(nested / "file"));
    EXPECT_TRUE(regular_file_exists(nested / "file"));
    EXPECT_FALSE(regular_file_exists(nested));
    // Cut at its embedded nul, this path would name the existing directory, so a false here shows
    // the nul is not ignored.
    EXPECT_FALSE(directory_exists(nested.string() + std::string("\0x", 2)));
    EXPECT_EQ(make_directories(nested / "file" / "below").error(), "Not a directory (os error 20)");

    ASSERT_TRUE(remove_file_if_present(nested / "file"));
    ASSERT_TRUE(remove_file_if_present(nested / "file")) << "a file already gone is fine";
    EXPECT_FALSE(path_exists(nested / "file"));
}

} // namespace
} // namespace quorvel
