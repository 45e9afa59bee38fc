/*
 * Tests reading the managed library ahead of time. start_book_prefetch decrypts the book files
 * into a ReadAhead, and take hands those results over once, leaving the ReadAhead empty. The first
 * load through the load_books command row given that ReadAhead uses its results and must give the
 * same answer as a plain load_books, failures included; later loads read the files again.
 * decrypt_books reuses a stored result only while the file's identity is unchanged. The prefetch
 * keeps nothing from recently changed files, and reads and creates nothing when the managed record
 * is absent or not its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/read_ahead.h"
#include "storage/book_prefetch.h"
#include "storage/books.h"
#include "storage/commands.h"
#include "storage/envelope.h"
#include "storage/library.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::sealed;
using testing::slurp;
using testing::spit;

class Prefetch : public testing::ThrowawayHome {
protected:
    // A managed library of readable books, damaged files, a book that needs
    // the device key (none is stored) and the legacy file, all last written
    // long ago.
    void make_library()
    {
        // Creates the managed record and the books folder that the spit calls below write into.
        ASSERT_TRUE(storage_configured(app));
        for (int index = 0; index < 24; ++index) {
            const std::string name = "book-" + std::to_string(index) + ".qbk";
            // Indices 2, 7, 12, 17 and 22 get bytes that are no envelope, so 5 of the 24 fail and
            // 19 decrypt; the counts 19 and 24 in the tests rest on this.
            spit(books_dir() / name, index % 5 == 2 ? "damaged" : sealed(text_of(name)));
        }
        Key device_key {};
        device_key.fill(7);
        // With key version 0 this file needs the device key, and ThrowawayHome's bus leads to no
        // store, so it is the one file that fails for want of that key.
        spit(books_dir() / "old.qbk", testing::seal_with(device_key, text_of("old.qbk"), 0));
        // Sealed properly, so only its name keeps it out of the answers, not its content.
        spit(books_dir() / kLegacyBookFileName, sealed("legacy"));
        // utimensat sets access and modification times to this fixed past moment, but the kernel
        // still sets each file's change time to now; FilesChangedJustBeforeTheReadAreNotKept
        // relies on that.
        const timespec long_ago[2] = {{1577836800, 0}, {1577836800, 0}};
        const auto names = book_file_names(books_dir());
        for (const auto& name : *names)
            ASSERT_EQ(::utimensat(AT_FDCWD, (books_dir() / name).c_str(), long_ago, 0), 0) << name;
    }

    static std::string text_of(const std::string& name) { return "text of " + name; }

    std::vector<std::string> listed_books() const
    {
        // Keeps book_file_names' own order, which a load's answers and its failure message follow.
        std::vector<std::string> names = *book_file_names(books_dir());
        std::erase(names, std::string(kLegacyBookFileName));
        return names;
    }

    // Loads the library through its command row, as the shell does with the
    // files read ahead it was handed.
    Result<std::vector<std::string>> load_through_row(ReadAhead* read_ahead) const
    {
        for (const auto& row : storage_commands()) {
            if (row.name != "load_books")
                continue;
            // The arguments are an empty JSON object and the context carries the read_ahead
            // pointer, which may be null. QV_TRY passes the row's failure through unchanged, so
            // results compare directly with load_books' own Result, errors included.
            const auto answer = QV_TRY(row.run(CommandArgs(row, Json::object()), CommandContext {app, {}, read_ahead}));
            return answer.get<std::vector<std::string>>();
        }
        // Reached only when no row is named load_books.
        return failure("no such row");
    }

    // Filled by start_book_prefetch, emptied by take, and consumed by a row load given its
    // address.
    ReadAhead read_ahead;
};

TEST_F(Prefetch, FirstLoadGivesThePlainAnswerAndDropsWhatWasReadAhead)
{
    make_library();
    const auto plain = load_books(app, std::nullopt);
    ASSERT_TRUE(plain) << plain.error();
    // 24 books minus the 5 damaged ones; old.qbk and the legacy file add nothing to a successful
    // answer.
    ASSERT_EQ(plain->size(), 19u);

    // Every book file but the legacy one and the one that needs the device
    // key, as it stands, with what decrypting it gives.
    start_book_prefetch(read_ahead, app, 0ns);
    auto read = read_ahead.take();
    // A second take is empty: results are handed over only once.
    EXPECT_TRUE(read_ahead.take().empty());
    std::vector<std::string> kept;
    for (const auto& [name, book] : read)
        kept.push_back(name);
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> expected = listed_books();
    // The 24 numbered books remain, damaged ones included, since their failed decryption is also
    // recorded.
    std::erase(expected, std::string("old.qbk"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    for (const auto& [name, book] : read) {
        // Each entry records the identity the file had when it was read and the same Result that
        // decrypt_book gives now.
        EXPECT_EQ(book.identity, *file_identity(books_dir() / name)) << name;
        EXPECT_EQ(book.text, decrypt_book(books_dir() / name)) << name;
    }

    start_book_prefetch(read_ahead, app, 0ns);
    // The first row load is served from the read ahead and must leave it empty.
    EXPECT_EQ(load_through_row(&read_ahead), plain);
    EXPECT_TRUE(read_ahead.take().empty());
    // Nothing is left to serve, so this load and the one without a ReadAhead read the files
    // directly.
    EXPECT_EQ(load_through_row(&read_ahead), plain);
    EXPECT_EQ(load_through_row(nullptr), plain);

    // Only failures: the same message, naming them in the listing's order.
    for (const auto& name : listed_books()) {
        // Keeps only the damaged books; old.qbk is removed too, and the legacy file stays because
        // it is not listed.
        if (slurp(books_dir() / name) != "damaged")
            std::filesystem::remove(books_dir() / name);
    }
    const auto failed = load_books(app, std::nullopt);
    ASSERT_FALSE(failed);
    start_book_prefetch(read_ahead, app, 0ns);
    EXPECT_EQ(load_through_row(&read_ahead), failed);
    EXPECT_TRUE(read_ahead.take().empty());
}

TEST_F(Prefetch, OnlyTheFirstLoadIsServedFromWhatWasReadAhead)
{
    make_library();
    const auto plain = load_books(app, std::nullopt);
    ASSERT_TRUE(plain) << plain.error();
    start_book_prefetch(read_ahead, app, 0ns);
    auto marked = read_ahead.take();
    // 19 readable plus 5 damaged books; old.qbk and the legacy file are not read ahead.
    ASSERT_EQ(marked.size(), 24u);
    for (auto& [name, book] : marked)
        book.text = "read ahead: " + name;

    // Damaged files included: what was read ahead is what the load gives.
    std::vector<std::string> served;
    for (const auto& name : listed_books()) {
        if (name != "old.qbk")
            served.push_back("read ahead: " + name);
    }
    // Starts the ReadAhead with a producer that returns the marked results, as if the prefetch had
    // read them.
    read_ahead.start([&] { return marked; });
    // The damaged books now count as read because their entries were replaced and their files are
    // unchanged; answers follow the listing.
    EXPECT_EQ(load_through_row(&read_ahead), served);
    EXPECT_EQ(load_through_row(&read_ahead), plain);
}

TEST_F(Prefetch, FilesChangedSinceTheyWereReadAreReadAgain)
{
    make_library();
    start_book_prefetch(read_ahead, app, 0ns);
    auto read = read_ahead.take();
    ASSERT_EQ(read.size(), 24u);
    // Marked, so that what is served from the read ahead shows.
    for (auto& [name, book] : read)
        book.text = "read ahead: " + name;

    {
        // Same size, different bytes, same file.
        const std::string rewritten = sealed(text_of("book-0.qbk"));
        // Equal sizes mean size alone cannot reveal the change; the fresh random nonce in sealed
        // makes the bytes differ.
        ASSERT_EQ(rewritten.size(), std::filesystem::file_size(books_dir() / "book-0.qbk"));
        // Opened without trunc, the bytes are overwritten in the same file.
        std::fstream in_place(books_dir() / "book-0.qbk", std::ios::in | std::ios::out | std::ios::binary);
        in_place.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
    }
    // Replaces the file with a new one under the same name.
    ASSERT_TRUE(atomic_write(books_dir() / "book-1.qbk", sealed("replaced")));
    std::filesystem::remove(books_dir() / "book-3.qbk");
    spit(books_dir() / "added.qbk", sealed("added"));

    // Mixes unchanged, rewritten, replaced, removed, added and never-read names; results come back
    // in this order.
    const std::vector<std::string> names {"book-0.qbk", "book-1.qbk", "book-2.qbk", "book-3.qbk", "added.qbk",
        "book-4.qbk", "old.qbk"};
    const auto texts = decrypt_books(books_dir(), names, std::move(read));
    ASSERT_EQ(texts.size(), names.size());
    // The in-place write changed the identity recorded with the read, so the file is decrypted
    // again.
    EXPECT_EQ(texts[0], text_of("book-0.qbk"));
    EXPECT_EQ(texts[1], "replaced");
    // book-2 is damaged on disk, so this text can only come from the read ahead.
    EXPECT_EQ(texts[2], "read ahead: book-2.qbk");
    // A removed file gives the operating system's error, not its earlier read.
    EXPECT_EQ(texts[3].error(), "No such file or directory (os error 2)");
    EXPECT_EQ(texts[4], "added");
    EXPECT_EQ(texts[5], "read ahead: book-4.qbk");
    // old.qbk was never read ahead; decrypting it now finds no device key.
    EXPECT_EQ(texts[6].error(), kRetiredDeviceKeyMessage);
}

TEST_F(Prefetch, FilesChangedJustBeforeTheReadAreNotKept)
{
    // A change made after the read could leave their change times as they
    // are: every file here was changed a moment ago.
    make_library();
    // Under the default margin, change times set a moment ago by make_library disqualify every
    // file.
    start_book_prefetch(read_ahead, app);
    EXPECT_TRUE(read_ahead.take().empty());
    // A zero margin keeps all 24.
    start_book_prefetch(read_ahead, app, 0ns);
    EXPECT_EQ(read_ahead.take().size(), 24u);
}

TEST_F(Prefetch, WithoutTheManagedRecordNothingIsReadOrCreated)
{
    const auto external = root / "external";
    std::filesystem::create_directories(external);
    spit(external / "book-1.qbk", sealed("external"));
    const std::string managed_elsewhere = serialize_config(Config {(root / "elsewhere").string(), true, false});
    const struct {
        const char* name;
        // When empty, no storage.json is written.
        std::string record; // none when empty
        // Whether books_dir is made with a book inside; in the damaged and other-folder cases it
        // must still not be read.
        bool managed_folder;
    } cases[] = {
        {"nothing yet", "", false},
        {"external folder", serialize_config(Config {external.string(), false, false}), false},
        {"damaged record", "{\"folder\":", true},
        {"managed record of another folder", managed_elsewhere, true},
        {"managed folder missing", "", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts with no config or data home.
        std::filesystem::remove_all(config_home);
        std::filesystem::remove_all(data_home);
        // The record is written by storage_configured; removing data_home then takes its folder
        // away.
        if (std::string(each.name) == "managed folder missing") {
            ASSERT_TRUE(storage_configured(app));
            std::filesystem::remove_all(data_home);
        } else if (!each.record.empty()) {
            std::filesystem::create_directories(config_dir());
            spit(storage_json(), each.record);
        }
        if (each.managed_folder) {
            std::filesystem::create_directories(books_dir());
            spit(books_dir() / "book-2.qbk", sealed("managed"));
        }
        const bool had_config = std::filesystem::exists(storage_json());
        // Kept so the record can be checked unchanged, byte for byte.
        const std::string record = had_config ? slurp(storage_json()) : "";

        start_book_prefetch(read_ahead, app, 0ns);
        // Nothing is read, no record or folder is created or altered, and the external book is not
        // copied in.
        EXPECT_TRUE(read_ahead.take().empty());
        EXPECT_EQ(std::filesystem::exists(storage_json()), had_config);
        EXPECT_EQ(had_config ? slurp(storage_json()) : "", record);
        EXPECT_EQ(std::filesystem::exists(config_dir()), had_config);
        EXPECT_EQ(std::filesystem::exists(books_dir()), each.managed_folder);
        EXPECT_FALSE(std::filesystem::exists(books_dir() / "book-1.qbk"));
    }
}

} // namespace
} // namespace quorvel
