/*
 * Tests the sync planning helpers and the reading of this device's book folder. decide_sync_row
 * picks a row from the exclusion flag, pointers to the local and Drive copies, and an optional
 * recorded base hash. sync_book_ids merges the ids from both sides, and sync_result_json formats a
 * sync summary. is_sync_book_file_name filters folder entries before read_local_library keys each
 * book by the id sealed inside it. run_drive_worker wraps a task's result or exception into an
 * error text.
 */
#include "drive/sync_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "drive/drive_task.h"
#include "storage/books.h"
#include "storage/envelope.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::spit;

// Splices id and title into the JSON text without escaping, so callers pass only plain text with
// no quote or backslash; the encrypt result is dereferenced, so encryption must succeed.
std::string sealed_book(const std::string& id, const std::string& title)
{
    return serialize_envelope(*encrypt_envelope(R"({"book":{"id":")" + id + R"(","title":")" + title + R"("}})"));
}

TEST(SyncDecision, FirstRowWhoseTestHolds)
{
    const std::string one = "copy one", two = "copy two";
    // other is the hash of a third text, so a base of other matches neither copy.
    const std::string hash_one = content_hash(one), hash_two = content_hash(two), other = content_hash("other");
    struct Case {
        const char* label;
        bool excluded;
        // A null copy pointer means the book is missing on that side; a null base means no hash
        // was recorded.
        const std::string* local;
        const std::string* remote;
        const std::string* base;
        SyncRow row;
    };
    // Exclusion wins even when the copies differ. With differing copies, a base equal to the local
    // hash means only Drive moved (ChangedInDrive), a base equal to the Drive hash means only this
    // side moved (ChangedHere), and any other base or none is a Conflict. Identical copies ignore
    // the base.
    const std::vector<Case> cases {
        {"excluded, copies differ", true, &one, &two, nullptr, SyncRow::Excluded},
        {"excluded, only here", true, &one, nullptr, nullptr, SyncRow::Excluded},
        {"only here", false, &one, nullptr, &hash_two, SyncRow::OnlyLocal},
        {"only in Drive", false, nullptr, &two, &hash_two, SyncRow::OnlyInDrive},
        {"identical, no base", false, &one, &one, nullptr, SyncRow::Identical},
        {"identical, other base", false, &one, &one, &other, SyncRow::Identical},
        {"changed in Drive", false, &one, &two, &hash_one, SyncRow::ChangedInDrive},
        {"changed here", false, &one, &two, &hash_two, SyncRow::ChangedHere},
        {"changed on both sides", false, &one, &two, &other, SyncRow::Conflict},
        {"no base", false, &one, &two, nullptr, SyncRow::Conflict},
    };
    for (const auto& entry : cases) {
        const auto decision = decide_sync_row(entry.excluded, entry.local, entry.remote, entry.base);
        EXPECT_EQ(decision.row, entry.row) << entry.label;
        // In the ChangedHere case the local copy is one, so the reported local hash must be
        // hash_one.
        if (decision.row == SyncRow::ChangedHere)
            EXPECT_EQ(decision.local_hash, hash_one);
    }
    // Hashes are only worked out where copies differ.
    EXPECT_FALSE(decide_sync_row(false, &one, &one, nullptr).local_hash);
    // The base already matches the local hash, so the decision leaves remote_hash unset.
    EXPECT_FALSE(decide_sync_row(false, &one, &two, &hash_one).remote_hash);
}

TEST(SyncBookIds, AscendingByteValueEachOnce)
{
    const std::map<std::string, int> local {{"b", 0}, {"_x", 0}, {"Z", 0}, {"9", 0}};
    const std::map<std::string, int> remote {{"b", 0}, {"-a", 0}, {"A", 0}, {"0", 0}, {"a", 0}};
    // Each id appears once even when both sides hold it, as b does, and the order is by byte
    // value: - before digits, digits before capitals, _ between capitals and lower case.
    EXPECT_EQ(sync_book_ids(local, remote), (std::vector<std::string> {"-a", "0", "9", "A", "Z", "_x", "a", "b"}));
}

TEST(SyncResult, CompactJsonInKeyOrder)
{
    // An empty result still writes both keys: a zero count and an empty array.
    EXPECT_EQ(sync_result_json({}), R"({"downloaded":0,"conflicts":[]})");
    // Quotes inside a title are escaped, and each conflict lists book_id before title.
    EXPECT_EQ(sync_result_json({2, {{"a", "Novel \"One\""}, {"b", "Zwei"}}}),
        R"({"downloaded":2,"conflicts":[{"book_id":"a","title":"Novel \"One\""},{"book_id":"b","title":"Zwei"}]})");
}

TEST(SyncBookFileName, StemRule)
{
    const std::string long_stem(128, 'a');
    // From these cases, a stem of 1 to 128 letters, digits, _ or - must be followed by exactly
    // .qbk in lower case; 128 a's pass and 129 fail. quorvel-book is refused even though its
    // characters are allowed, and so are stems with bytes above the ASCII range.
    const std::vector<std::pair<std::string, bool>> cases {
        {"book-1.qbk", true}, {"A_z-09.qbk", true}, {long_stem + ".qbk", true},
        {long_stem + "a.qbk", false}, {".qbk", false}, {"book.1.qbk", false}, {"book.QBK", false},
        {"book.qbk.tmp", false}, {"book 1.qbk", false}, {"quorvel-book.qbk", false}, {"b\xc3\xa9.qbk", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(is_sync_book_file_name(name), expected) << name;
}

// Each test gets a fresh root directory from ThrowawayHome.
class LocalSet : public testing::ThrowawayHome {};

TEST_F(LocalSet, ReadsBooksByTheIdInsideThem)
{
    const auto folder = root / "books";
    std::filesystem::create_directories(folder);
    spit(folder / "one.qbk", sealed_book("one", "One"));
    spit(folder / "misnamed.qbk", sealed_book("two", "Two"));
    spit(folder / "one.5b1e.tmp", "half-written");
    spit(folder / "three.QBK", sealed_book("three", "Three"));
    spit(folder / "four.x.qbk", sealed_book("four", "Four"));
    spit(folder / (std::string(129, 'f') + ".qbk"), sealed_book("five", "Five"));
    spit(folder / "quorvel-book.qbk", "legacy, not a book file");
    spit(folder / "notes.txt", "not a book");

    const auto library = read_local_library(folder);
    ASSERT_TRUE(library) << library.error();
    // Only one.qbk and misnamed.qbk pass the name rule; the other valid books are skipped silently
    // because of their file names, not their contents.
    ASSERT_EQ(library->books.size(), 2u);
    EXPECT_EQ(library->books.at("one").title, "One");
    // The book is filed under the id sealed inside it, while file_name keeps the name on disk.
    EXPECT_EQ(library->books.at("two").file_name, "misnamed.qbk");
    EXPECT_EQ(library->bytes_of("two"), testing::slurp(folder / "misnamed.qbk"));
    // A download may write where no file was, or over a copy of the same
    // book, never over another book's file.
    EXPECT_TRUE(library->replaceable("two.qbk", "two").allowed);
    // No file is named two.qbk, so there are no current bytes to expect.
    EXPECT_FALSE(library->replaceable("two.qbk", "two").expected);
    EXPECT_EQ(library->replaceable("one.qbk", "one").expected, library->bytes_of("one"));
    // misnamed.qbk already holds book two, so writing book one there is refused.
    EXPECT_FALSE(library->replaceable("misnamed.qbk", "one").allowed);

    // Two files with one id: one of them is used, without a message.
    spit(folder / "copy.qbk", sealed_book("one", "Copy"));
    const auto again = read_local_library(folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->books.size(), 2u);
    // The test accepts either title because it does not fix which file wins for a repeated id.
    EXPECT_TRUE(again->books.at("one").title == "One" || again->books.at("one").title == "Copy");
}

TEST_F(LocalSet, ManyBooksKeepTheirOwnBytesAndTheFirstFailureInDirectoryOrderIsTold)
{
    const auto folder = root / "books";
    std::filesystem::create_directories(folder);
    constexpr int kBooks = 40;
    for (int index = 0; index < kBooks; ++index) {
        const auto number = std::to_string(index);
        spit(folder / ("b" + number + ".qbk"), sealed_book("id" + number, "Title " + number));
    }
    const auto library = read_local_library(folder);
    ASSERT_TRUE(library) << library.error();
    ASSERT_EQ(library->books.size(), std::size_t {kBooks});
    for (int index = 0; index < kBooks; ++index) {
        const auto number = std::to_string(index);
        const auto& book = library->books.at("id" + number);
        EXPECT_EQ(book.title, "Title " + number);
        EXPECT_EQ(book.file_name, "b" + number + ".qbk");
        EXPECT_EQ(library->bytes_of("id" + number), testing::slurp(folder / book.file_name));
        // hash_of is the content hash of exactly the bytes read for that book.
        EXPECT_EQ(library->hash_of("id" + number), content_hash(library->bytes_of("id" + number)));
    }

    // Unreadable files among the books: each read reports the failure of the
    // one that comes first in directory order.
    std::map<std::string, std::string> failures {
        {"folder.qbk", "Is a directory (os error 21)"},
        {"junk.qbk", "Unable to read encrypted book metadata"},
        {"bare.qbk", "Unable to locate book metadata"},
    };
    // A directory whose name passes the name rule cannot be read as a file.
    std::filesystem::create_directories(folder / "folder.qbk");
    spit(folder / "junk.qbk", "{}");
    // A valid envelope whose sealed text is an array, not a book record.
    spit(folder / "bare.qbk", serialize_envelope(*encrypt_envelope("[1]")));
    // Directory order depends on the filesystem, so each pass asks book_file_names for it, expects
    // the error of the earliest failing file, then removes that file so the next failure can
    // surface.
    while (!failures.empty()) {
        const auto names = book_file_names(folder);
        ASSERT_TRUE(names);
        const auto first = std::find_if(names->begin(), names->end(), [&](const std::string& name) { return failures.contains(name); });
        ASSERT_NE(first, names->end());
        EXPECT_EQ(read_local_library(folder).error(), failures.at(*first)) << *first;
        std::filesystem::remove(folder / *first);
        failures.erase(*first);
    }
    // Once every failing file is gone, the read succeeds again.
    EXPECT_TRUE(read_local_library(folder));
}

TEST_F(LocalSet, FailuresEndTheRead)
{
    const auto folder = root / "books";
    // System errors come back as the OS message followed by the error number in parentheses; a
    // single bad file fails the whole read rather than being skipped.
    EXPECT_EQ(read_local_library(folder).error(), "No such file or directory (os error 2)");
    std::filesystem::create_directories(folder / "book.qbk");
    EXPECT_EQ(read_local_library(folder).error(), "Is a directory (os error 21)");
    std::filesystem::remove(folder / "book.qbk");
    spit(folder / "book.qbk", "{}");
    EXPECT_EQ(read_local_library(folder).error(), "Unable to read encrypted book metadata");
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST(DriveWorker, ATaskThatFailsGetsThePrefixWhileTheWorksOwnTextPassesThrough)
{
    // A successful task's value passes through unchanged.
    const auto done = run_drive_worker<int>("Google Drive sync worker failed: ", []() -> Result<int> { return 7; });
    EXPECT_EQ(done.value(), 7);
    const auto refused = run_drive_worker<int>("Google Drive sync worker failed: ",
        []() -> Result<int> { return failure("Google Drive is not connected"); });
    // A failure the task returns keeps its own text, with no prefix.
    EXPECT_EQ(refused.error(), "Google Drive is not connected");
    const auto crashed = run_drive_worker<int>("Google Drive conflict worker failed: ",
        []() -> Result<int> { throw std::runtime_error("no client"); });
    // An exception thrown by the task becomes the prefix, then task failed:, then the exception's
    // message.
    EXPECT_EQ(crashed.error(), "Google Drive conflict worker failed: task failed: no client");
}

} // namespace
} // namespace quorvel
