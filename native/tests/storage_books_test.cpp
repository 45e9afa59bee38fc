/*
 * Exercises the book library on disk: the book id rule, saving, loading and deleting book files,
 * the size cap on saves, the storage.json record, the single legacy file, importing from an
 * external folder, and the metadata reader. Most tests run in a fresh throwaway home, so the first
 * storage call there sets up the managed books folder and its record. Commands are driven both
 * directly and through the same command table the dispatcher uses, which also checks argument
 * decoding. The last tests compare book_identity on many record texts against a reference built
 * from the strict record reader and a parsed JSON document.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/command.h"
#include "base/crypto.h"
#include "base/files.h"
#include "storage/books.h"
#include "storage/commands.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/library.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::sealed;
using testing::slurp;
using testing::spit;

// Fixture adding helpers over the throwaway home, whose app, root, books folder and config paths
// each test uses.
class Library : public testing::ThrowawayHome {
protected:
    // Lists the names directly inside a folder, files, folders and links alike, sorted so that
    // assertions do not depend on the order the directory is walked.
    std::vector<std::string> files_in(const std::filesystem::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Builds a minimal book record; id and title are spliced in without escaping, so callers pass
    // only plain text.
    std::string record(const std::string& id, const std::string& title) const
    {
        return "{\"book\":{\"id\":\"" + id + "\",\"title\":\"" + title + "\"},\"settings\":{}}";
    }

    // Runs a command row of the table as the dispatcher does.
    Result<Json> invoke(std::string_view name, const Json& args) const
    {
        // Takes the first row whose name matches, decodes the arguments against that row and runs
        // it with the app in its context; an unknown name comes back as a failure, so a misspelt
        // command fails only its own assertion.
        for (const auto& row : storage_commands()) {
            if (row.name == name)
                return row.run(CommandArgs(row, args), CommandContext {app, {}});
        }
        return failure("no such row");
    }
};

TEST(BookId, FollowsTheRule)
{
    const std::filesystem::path folder = "/books";
    for (const std::string id : {std::string("a"), std::string(128, 'Z'), std::string("book-1702_x9")})
        EXPECT_EQ(book_path(folder, id), folder / (id + ".qbk")) << id;
    // The length-taking constructor keeps the NUL, giving a three-character id; a plain literal
    // would stop at it and test "a" instead.
    for (const std::string id : {std::string(), std::string(129, 'a'), std::string(" "), std::string("a b"),
             std::string("."), std::string(".."), std::string("a.b"), std::string("a/b"), std::string("../x"),
             std::string("bö"), std::string("a\0b", 3)})
        EXPECT_EQ(book_path(folder, id).error(), "Invalid book id") << id;
}

// On a fresh home the first storage_configured creates an empty books folder and writes a compact
// record, keys in alphabetical order, managed and without sync, and leaves only that record in the
// config folder.
TEST_F(Library, FirstStartCreatesTheManagedRecord)
{
    EXPECT_EQ(invoke("storage_configured", Json::object()), Json(true));
    EXPECT_TRUE(std::filesystem::is_directory(books_dir()));
    EXPECT_TRUE(files_in(books_dir()).empty());
    EXPECT_EQ(slurp(storage_json()),
        "{\"folder\":\"" + books_dir().string() + "\",\"managed\":true,\"sync\":false}");
    EXPECT_EQ(invoke("storage_folder", {}), Json(books_dir().string()));
    EXPECT_EQ(files_in(config_dir()), std::vector<std::string> {"storage.json"});
}

TEST_F(Library, SavesAndLoadsBooks)
{
    // A null passphrase decodes as no passphrase; a successful save answers JSON null.
    ASSERT_EQ(invoke("save_book", {{"bookId", "book-1"}, {"book", record("book-1", "One")}, {"passphrase", nullptr}}),
        Json(nullptr));
    ASSERT_TRUE(save_book(app, "book-2", record("book-2", "Two"), std::nullopt));
    // A second save of the same id replaces the file, so the listing still holds two books and the
    // load returns the newer text.
    ASSERT_TRUE(save_book(app, "book-2", record("book-2", "Two again"), std::nullopt));
    EXPECT_EQ(files_in(books_dir()), (std::vector<std::string> {"book-1.qbk", "book-2.qbk"}));

    auto loaded = invoke("load_books", Json::object());
    ASSERT_TRUE(loaded) << loaded.error();
    std::vector<std::string> texts = loaded->get<std::vector<std::string>>();
    // Sorted so the comparison does not depend on the listing order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string> {record("book-1", "One"), record("book-2", "Two again")}));

    ASSERT_EQ(invoke("delete_book", {{"bookId", "book-1"}}), Json(nullptr));
    // Deleting a book that is already gone still succeeds.
    ASSERT_EQ(invoke("delete_book", {{"bookId", "book-1"}}), Json(nullptr));
    EXPECT_EQ(files_in(books_dir()), std::vector<std::string> {"book-2.qbk"});
    // A directory named like a book makes the delete fail, with the operating system's message
    // passed through.
    std::filesystem::create_directory(books_dir() / "folder.qbk");
    EXPECT_EQ(delete_book(app, "folder").error(), "Is a directory (os error 21)");
}

// Each command decodes its arguments in the order its row lists them and stops at the first
// problem, before the command does any work.
TEST_F(Library, ArgumentsAreDecodedInTableOrder)
{
    // With nothing given, the error names bookId, the first argument.
    EXPECT_NE(invoke("save_book", Json::object()).error().find("bookId"), std::string::npos);
    EXPECT_NE(invoke("save_book", {{"bookId", "b"}, {"book", "x"}, {"passphrase", 5}}).error().find("passphrase"),
        std::string::npos);
    // A folder without sync fails on sync, and no record is written, so decoding ran before
    // storage was touched.
    EXPECT_NE(invoke("configure_storage", {{"folder", root.string()}}).error().find("sync"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(storage_json()));
    // An omitted passphrase is accepted like a null one.
    EXPECT_EQ(invoke("save_book", {{"bookId", "b"}, {"book", "x"}}), Json(nullptr));
}

// A book whose file would pass the readers' size cap is refused before
// anything is written; one that fits exactly is saved and loads back. The
// cap is lowered so that a small book stands for one of a gigabyte.
TEST_F(Library, RefusesABookItsFileCouldNotBeReadBack)
{
    // A first version, so there is an existing file that a refused overwrite must leave untouched.
    ASSERT_TRUE(save_book(app, "book-1", record("book-1", "Old"), std::nullopt));
    const auto old_file = slurp(books_dir() / "book-1.qbk");
    // A record with a line end: a rewrite by the save would drop it.
    spit(storage_json(), slurp(storage_json()) + "\n");
    const auto old_record = slurp(storage_json());

    // A 5000-character title; envelope_json_size turns the record's length into the exact size of
    // its sealed file, without sealing anything.
    const std::string larger = record("book-1", std::string(5000, 'x'));
    const std::size_t file_size = envelope_json_size(larger.size());
    // The message states the cap in force, here one byte below the file size.
    const std::string refusal = "The book is too large to save: its file would be over "
        + std::to_string(file_size - 1) + " bytes, more than the library can read back";
    // Both an overwrite of book-1 and a new book-2 are refused with the cap one byte short.
    for (const char* book_id : {"book-1", "book-2"}) {
        // The fifth argument replaces the readers' cap for this save.
        const auto saved = save_book(app, book_id, larger, std::nullopt, file_size - 1);
        ASSERT_FALSE(saved) << book_id;
        EXPECT_EQ(saved.error(), refusal);
    }
    // Nothing was written: the old file, the listing and the record, with its added line end, are
    // all byte for byte as before.
    EXPECT_EQ(slurp(books_dir() / "book-1.qbk"), old_file);
    EXPECT_EQ(files_in(books_dir()), std::vector<std::string> {"book-1.qbk"});
    EXPECT_EQ(slurp(storage_json()), old_record);

    // A cap equal to the file size is enough, so the limit is inclusive, and the file written is
    // exactly the predicted size.
    ASSERT_TRUE(save_book(app, "book-1", larger, std::nullopt, file_size));
    EXPECT_EQ(std::filesystem::file_size(books_dir() / "book-1.qbk"), file_size);
    EXPECT_EQ(load_books(app, std::nullopt), std::vector<std::string> {larger});
}

// A refused id still passes through storage setup, which writes the record, but no book file is
// created in the books folder or at the escape.qbk path checked.
TEST_F(Library, InvalidIdWritesNoBookButStillRewritesTheRecord)
{
    EXPECT_EQ(save_book(app, "../escape", record("x", "X"), std::nullopt).error(), "Invalid book id");
    EXPECT_TRUE(files_in(books_dir()).empty());
    EXPECT_TRUE(std::filesystem::exists(storage_json()));
    EXPECT_EQ(files_in(config_dir()), std::vector<std::string> {"storage.json"});
    EXPECT_FALSE(std::filesystem::exists(data_home / "com.quorvel.desktop" / "escape.qbk"));
}

// An empty folder loads as an empty list. A lone damaged book turns the load into an error naming
// it; once any book reads, damaged ones are passed over without an error.
TEST_F(Library, LoadsOnlyReadableBookFiles)
{
    ASSERT_TRUE(storage_configured(app));
    EXPECT_EQ(load_books(app, std::nullopt), std::vector<std::string> {});

    spit(books_dir() / "book-1.qbk", "damaged");
    EXPECT_EQ(load_books(app, std::nullopt).error(), "No readable books were found. Unavailable legacy backup: book-1.qbk");

    // Only names ending in lowercase .qbk with a non-empty stem count, and the stem need not
    // follow the id rule, as my book.qbk shows; the legacy name, backups and temporary files are
    // left out.
    spit(books_dir() / "good.qbk", sealed("good"));
    spit(books_dir() / "my book.qbk", sealed("spaced"));
    spit(books_dir() / "NOTES.QBK", sealed("upper"));
    spit(books_dir() / "good.qbk.bak", sealed("backup"));
    spit(books_dir() / ".qbk", sealed("dot"));
    spit(books_dir() / "quorvel-book.qbk", sealed("legacy"));
    spit(books_dir() / "storage.1234.tmp", sealed("temporary"));
    auto loaded = load_books(app, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    auto books = *loaded;
    // Sorted because only membership is checked here.
    std::sort(books.begin(), books.end());
    EXPECT_EQ(books, (std::vector<std::string> {"good", "spaced"}));
}

TEST_F(Library, ManyBooksKeepTheListingOrderAndEveryFailure)
{
    // Enough files for every decrypting thread, damaged ones among them.
    ASSERT_TRUE(storage_configured(app));
    std::vector<std::string> damaged;
    // Indices 3, 10, 17 and so on to 59 are damaged, nine files in all; the rest hold texts whose
    // length grows by 997 per index.
    for (int index = 0; index < 60; ++index) {
        const std::string name = "book-" + std::to_string(index) + ".qbk";
        if (index % 7 == 3) {
            spit(books_dir() / name, "damaged");
            damaged.push_back(name);
        } else {
            spit(books_dir() / name, sealed("text of " + name + std::string(index * 997, 'x')));
        }
    }
    // The expected texts follow book_file_names' order, so load_books must return results in the
    // listing order however its work is split.
    const auto names = *book_file_names(books_dir());
    std::vector<std::string> expected;
    // The index is read back from the name: for book-12.qbk, substr(5) is 12.qbk, stoi stops at
    // the dot and gives 12, so 11964 x's follow.
    for (const auto& name : names)
        if (std::find(damaged.begin(), damaged.end(), name) == damaged.end())
            expected.push_back("text of " + name + std::string(std::stoi(name.substr(5)) * 997, 'x'));
    // Three rounds, since an order that depends on timing could pass once.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(load_books(app, std::nullopt), expected);

    // Only damaged files: the message names each in the listing's order.
    for (const auto& name : names)
        if (std::find(damaged.begin(), damaged.end(), name) == damaged.end())
            std::filesystem::remove(books_dir() / name);
    // The expected message joins the damaged names with commas in the order they are listed now.
    std::string message = "No readable books were found. Unavailable legacy backup: ";
    const auto listed = *book_file_names(books_dir());
    for (std::size_t index = 0; index < listed.size(); ++index)
        message += (index > 0 ? ", " : "") + listed[index];
    EXPECT_EQ(load_books(app, std::nullopt).error(), message);
}

// With no legacy file, loading gives an empty optional and deleting succeeds. The legacy file is
// kept out of load_books and read only through its own commands.
TEST_F(Library, LegacyBookFile)
{
    EXPECT_EQ(load_legacy_book(app, std::nullopt).value(), std::optional<std::string>());
    EXPECT_TRUE(delete_legacy_book(app));

    spit(books_dir() / "quorvel-book.qbk", sealed("{\"legacy\":true}"));
    EXPECT_EQ(load_books(app, std::nullopt), std::vector<std::string> {});
    // Through the command table a null passphrase is accepted and the text comes back as a JSON
    // string.
    EXPECT_EQ(invoke("load_legacy_book", {{"passphrase", nullptr}}), Json("{\"legacy\":true}"));

    ASSERT_EQ(invoke("delete_legacy_book", {}), Json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(books_dir() / "quorvel-book.qbk"));
    // Once the file is deleted, the command answers JSON null for the absent value.
    EXPECT_EQ(invoke("load_legacy_book", {}), Json(nullptr));

    // A version-0 legacy file with no secret store to ask.
    auto old = *encrypt_envelope("{}");
    // Only the version field changes; the sealed text itself stays valid, so the message comes
    // from the version alone.
    old.key_version = 0;
    spit(books_dir() / "quorvel-book.qbk", serialize_envelope(old));
    EXPECT_EQ(load_legacy_book(app, std::nullopt).error(), kRetiredDeviceKeyMessage);
}

// A NUL and text after the record, or a byte order mark before it, make a book file unreadable.
TEST_F(Library, RefusesBookFilesWithAnythingAfterTheRecord)
{
    using namespace std::string_literals;
    ASSERT_TRUE(storage_configured(app));
    const std::string sealed = testing::sealed("{\"legacy\":true}");
    spit(books_dir() / "tail.qbk", sealed + "\0anything"s);
    spit(books_dir() / "marked.qbk", "\xEF\xBB\xBF" + sealed);
    auto loaded = load_books(app, std::nullopt);
    ASSERT_FALSE(loaded);
    // Both books fail, so the load as a whole fails.
    EXPECT_TRUE(loaded.error().starts_with("No readable books were found.")) << loaded.error();

    spit(books_dir() / "quorvel-book.qbk", sealed + "\0anything"s);
    // The position is the NUL itself, the first character after the record, at column size + 1.
    EXPECT_EQ(load_legacy_book(app, std::nullopt).error(),
        "trailing characters at line 1 column " + std::to_string(sealed.size() + 1));
    spit(books_dir() / "quorvel-book.qbk", "\xEF\xBB\xBF" + sealed);
    // The mark is refused at its first byte, column 1.
    EXPECT_EQ(load_legacy_book(app, std::nullopt).error(), "expected value at line 1 column 1");
}

// Importing copies the external folder's books into the managed folder and then returns the record
// to managed.
TEST_F(Library, ImportsBookFilesFromAConfiguredFolder)
{
    const auto external = root / "external";
    std::filesystem::create_directories(external / "sub");
    // Contents need not be envelopes: the import copies bytes as they are.
    spit(external / "a.qbk", "imported a");
    spit(external / "b.QBK", "not a book");
    spit(external / "notes.txt", "notes");
    spit(external / "kept.qbk", "external copy");
    spit(external / "sub" / "c.qbk", "nested");
    // A distinct mode, to check that the copy keeps permissions.
    chmod((external / "a.qbk").c_str(), 0640);
    ASSERT_TRUE(storage_configured(app));
    // A managed file with the same name as an external one, which the import must not replace.
    spit(books_dir() / "kept.qbk", "managed copy");

    // A missing path, a regular file and a path with an embedded NUL are all refused.
    EXPECT_EQ(configure_storage(app, (root / "missing").string(), true).error(), "Choose a valid folder");
    EXPECT_EQ(configure_storage(app, (external / "notes.txt").string(), true).error(), "Choose a valid folder");
    EXPECT_EQ(configure_storage(app, external.string() + std::string("\0x", 2), true).error(), "Choose a valid folder");
    ASSERT_TRUE(configure_storage(app, external.string(), true));
    // Right after configuring, the record points at the external folder, unmanaged, with sync as
    // asked.
    EXPECT_EQ(slurp(storage_json()), "{\"folder\":\"" + external.string() + "\",\"managed\":false,\"sync\":true}");

    // By the next storage call the import is done: it answers sync off, only top-level lowercase
    // .qbk files the managed folder lacked were copied, and the record is managed again.
    EXPECT_EQ(invoke("storage_sync_mode", {}), Json(false));
    EXPECT_EQ(files_in(books_dir()), (std::vector<std::string> {"a.qbk", "kept.qbk"}));
    EXPECT_EQ(slurp(books_dir() / "a.qbk"), "imported a");
    EXPECT_EQ(slurp(books_dir() / "kept.qbk"), "managed copy");
    struct stat status {};
    stat((books_dir() / "a.qbk").c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // The external folder is left exactly as it was.
    EXPECT_EQ(files_in(external), (std::vector<std::string> {"a.qbk", "b.QBK", "kept.qbk", "notes.txt", "sub"}));
    EXPECT_EQ(slurp(storage_json()), "{\"folder\":\"" + books_dir().string() + "\",\"managed\":true,\"sync\":false}");
}

TEST_F(Library, FailedImportKeepsTheExternalRecord)
{
    const auto external = root / "external";
    std::filesystem::create_directories(external);
    spit(external / "a.qbk", "book");
    ASSERT_TRUE(storage_configured(app));
    // A dangling link in the managed folder: the copy cannot create its target.
    std::filesystem::create_symlink(root / "missing" / "a.qbk", books_dir() / "a.qbk");
    ASSERT_TRUE(configure_storage(app, external.string(), false));
    const auto before = slurp(storage_json());
    // storage_folder attempts the import and passes on the copy's error, storage_configured
    // reports false, and the record still names the external folder, so a later call meets the
    // same record.
    EXPECT_EQ(storage_folder(app).error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(storage_configured(app));
    EXPECT_EQ(slurp(storage_json()), before);
}

// Pipes and devices named like books neither block nor flood a read: they
// are skipped as unreadable, in the managed folder and in an import, and
// nothing is deleted.
TEST_F(Library, ReadsOnlyRegularFilesAsBooks)
{
    const auto external = root / "external";
    // External entries that are not regular files, a folder, a pipe and a link to a device, beside
    // a real book and a link to it.
    std::filesystem::create_directories(external / "folder.qbk");
    ASSERT_EQ(mkfifo((external / "pipe.qbk").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", external / "zero.qbk");
    spit(external / "real.qbk", sealed("imported"));
    std::filesystem::create_symlink(external / "real.qbk", external / "linked.qbk");
    ASSERT_TRUE(storage_configured(app));
    // Managed entries of the same kinds, including a pipe under the legacy name.
    ASSERT_EQ(mkfifo((books_dir() / "x.qbk").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", books_dir() / "y.qbk");
    ASSERT_EQ(mkfifo((books_dir() / "quorvel-book.qbk").c_str(), 0600), 0);
    spit(books_dir() / "good.qbk", sealed("good"));

    ASSERT_TRUE(configure_storage(app, external.string(), false));
    auto loaded = load_books(app, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    std::sort(loaded->begin(), loaded->end());
    // Both real.qbk and the link to it arrive under their own names, so the text loads twice; the
    // pipe, device link and folder are not copied.
    EXPECT_EQ(*loaded, (std::vector<std::string> {"good", "imported", "imported"}));
    // The managed pipe and device link are kept, not deleted.
    EXPECT_EQ(files_in(books_dir()),
        (std::vector<std::string> {"good.qbk", "linked.qbk", "quorvel-book.qbk", "real.qbk", "x.qbk", "y.qbk"}));
    // A pipe under the legacy name is refused with the not-regular-file message rather than read.
    EXPECT_EQ(load_legacy_book(app, std::nullopt).error(), kNotRegularFileMessage);
    EXPECT_EQ(files_in(external), (std::vector<std::string> {"folder.qbk", "linked.qbk", "pipe.qbk", "real.qbk", "zero.qbk"}));
    // read_file follows the link and refuses the device it reaches.
    EXPECT_EQ(read_file(books_dir() / "y.qbk").error(), kNotRegularFileMessage);
}

// Unparseable text, a record missing sync, or text after the record: each is treated as damaged
// and replaced by a managed record for the books folder, and setup still succeeds.
TEST_F(Library, DamagedRecordIsReplaced)
{
    std::filesystem::create_directories(config_dir());
    for (const std::string damaged : {"not json", "{\"folder\":\"/x\"}", "{\"folder\":\"/x\",\"sync\":false} x"}) {
        spit(storage_json(), damaged);
        EXPECT_TRUE(storage_configured(app)) << damaged;
        EXPECT_EQ(parse_config(slurp(storage_json()))->folder, books_dir().string());
    }
}

// Checked against two fixed digests.
TEST(ContentHash, IsBase64OfSha256)
{
    EXPECT_EQ(content_hash(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(content_hash("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// book_identity opens sealed bytes and reports id|title, or names the first step that failed:
// reading the envelope, decrypting, parsing, finding the book object, finding a string id, or the
// id rule.
TEST(BookIdentity, ReadsIdAndTitle)
{
    Key device_key {};
    device_key.fill(0x42);
    // Sealed with a fixed key at version 0, which book_identity cannot open here.
    const auto old = testing::seal_with(device_key, "{\"book\":{\"id\":\"a\"}}", 0);
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // An empty title is kept; a missing or non-string title becomes Untitled book.
    const std::vector<Case> cases {
        {sealed("{\"book\":{\"id\":\"book-1\",\"title\":\"Novel\"}}"), "book-1|Novel"},
        {sealed("{\"book\":{\"id\":\"book-1\",\"title\":\"\"}}"), "book-1|"},
        {sealed("{\"book\":{\"id\":\"book-1\"}}"), "book-1|Untitled book"},
        {sealed("{\"book\":{\"id\":\"book-1\",\"title\":5}}"), "book-1|Untitled book"},
        {"{}", "Unable to read encrypted book metadata"},
        {old, "Unable to decrypt encrypted book metadata"},
        {sealed("not json"), "Unable to read book metadata"},
        {sealed("{\"book\":[]}"), "Unable to locate book metadata"},
        {sealed("[1]"), "Unable to locate book metadata"},
        {sealed("{\"book\":{\"id\":7}}"), "Unable to locate book id"},
        {sealed("{\"book\":{\"id\":\"../x\"}}"), "Invalid book id"},
    };
    for (const auto& entry : cases) {
        const auto identity = book_identity(entry.bytes);
        EXPECT_EQ(identity ? identity->id + "|" + identity->title : identity.error(), entry.expected) << entry.bytes;
    }
}

// Whether the strict reader of the storage records takes the text as one
// JSON value: it reads it as the value of a member it does not know.
bool strict_reader_accepts(const std::string& text)
{
    // Wrapping means white space around the text is allowed as around any member's value, and an
    // empty text leaves the wrapper itself invalid.
    static constexpr RecordSpec kAnyRecord {"Any", {}};
    return read_record("{\"value\":" + text + "}", kAnyRecord).has_value();
}

// What the record says, as the strict reader judges the text and a document
// built from it gives the members: the outcome each record text must have.
std::string identity_from_document(const std::string& text)
{
    // Only text the strict reader accepts is handed to nlohmann::json::parse; anything else gives
    // the parse message book_identity reports.
    if (!strict_reader_accepts(text))
        return "Unable to read book metadata";
    const auto record = nlohmann::json::parse(text);
    // A top level that is not an object, such as an array or a string, has no book member.
    const auto book = record.is_object() ? record.find("book") : record.end();
    if (book == record.end() || !book->is_object())
        return "Unable to locate book metadata";
    const auto id = book->find("id");
    if (id == book->end() || !id->is_string())
        return "Unable to locate book id";
    // The id rule is checked before the title is looked at.
    if (!is_valid_book_id(id->get<std::string>()))
        return kInvalidBookIdMessage;
    const auto title = book->find("title");
    return id->get<std::string>() + "|" + (title != book->end() && title->is_string() ? title->get<std::string>() : "Untitled book");
}

// Every text must give book_identity the same outcome as the reference, whether an identity or the
// step that failed.
TEST(BookIdentity, ReadsEveryRecordAsTheStrictReaderWould)
{
    using namespace std::string_literals;
    // A record whose size is dominated by a member after the book object.
    const std::string long_text(300000, 'x');
    const std::vector<std::string> records {
        // Layouts, repeated members, places that do not count.
        R"({"book":{"id":"b1","title":"Novel"},"text":")" + long_text + R"("})",
        " \t\r\n{ \"book\" : { \"title\" : \"T\" , \"id\" : \"b1\" } } \n",
        // Byte order marks: text inside a string, anywhere else refused.
        "\xEF\xBB\xBF{\"book\":{\"id\":\"b1\"}}",
        "\xEF\xBB\xBF",
        " \xEF\xBB\xBF{\"book\":{\"id\":\"b1\"}}",
        "{\"book\":{\"id\":\"b1\"}}\xEF\xBB\xBF",
        "{\xEF\xBB\xBF\"book\":{\"id\":\"b1\"}}",
        "{\"book\":{\"id\":\"b1\",\"title\":\"\xEF\xBB\xBFMarked\"}}",
        // NUL bytes, which a reader of C strings would take for the end.
        "{\"book\":{\"id\":\"b1\"}}\0"s,
        "{\"book\":{\"id\":\"b1\"}}\0 and text after it"s,
        "{\"book\":{\"id\":\"b1\"}} \0{\"book\":{\"id\":\"b2\"}}"s,
        "\0{\"book\":{\"id\":\"b1\"}}"s,
        "{\"book\":{\"id\":\"b1\"}\0}"s,
        "{\"book\":{\"id\":\"b1\",\"title\":\"a\0b\"}}"s,
        R"({"book":{"id":"b1","title":"One"},"book":{"id":"b2"}})",
        R"({"book":{"id":"b1"},"book":5})",
        R"({"book":7,"book":{"id":"b3","title":"Three"}})",
        R"({"book":{"id":"b1","id":7}})",
        R"({"book":{"id":7,"id":"b2","title":"x","title":null}})",
        R"({"book":{"id":"b1","title":{"text":"nested"}}})",
        R"({"book":{"id":"b1","title":"A"},"other":{"book":{"id":"b9","title":"Deep"}}})",
        R"({"other":{"book":{"id":"b9"}}})",
        R"({"book":[{"id":"b1"}]})",
        R"({"book":{"inner":{"id":"b9"},"id":"b1"}})",
        R"([{"book":{"id":"b1"}}])",
        R"("book")",
        "{}",
        "[]",
        "",
        "   ",
        // Escapes in names and values.
        R"({"b\u006fok":{"\u0069d":"b\u0031","title":"Caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t"}})",
        R"({"book":{"id":"b1","title":"a\u0000b"}})",
        R"({"book":{"id":"b1","title":"\ud83d"}})",
        R"({"book":{"id":"b1","title":"\ud83d\u0041"}})",
        R"({"book":{"id":"b1","title":"\ude00"}})",
        R"({"book":{"id":"b1","title":"\u12G4"}})",
        R"({"book":{"id":"b1","title":"\u12"}})",
        R"({"book":{"id":"b1","title":"\x"}})",
        R"({"book":{"id":"b1","title":"\'"}})",
        "{\"book\":{\"id\":\"b1\",\"title\":\"tab\there\"}}",
        "{\"book\":{\"id\":\"b1\",\"title\":\"bell\x07\"}}",
        "{\"book\":{\"id\":\"b1\",\"title\":\"caf\xc3\xa9\"}}",
        R"({"book":{"id":"b1","title":"unterminated})",
        R"({"book":{"id":"b1","title":"ends in a backslash\)",
        // Numbers, words and structure.
        R"({"n":[0,-0,1.5,-2.25e+3,1E-7,123456789012345678901234567890,-123456789012345678901234567890,1e-400,0.0],"book":{"id":"b1"}})",
        R"({"n":1e400,"book":{"id":"b1"}})",
        R"({"n":-1e400,"book":{"id":"b1"}})",
        "{\"n\":1" + std::string(400, '0') + ",\"book\":{\"id\":\"b1\"}}",
        R"({"n":01,"book":{"id":"b1"}})",
        R"({"n":1.,"book":{"id":"b1"}})",
        R"({"n":.5,"book":{"id":"b1"}})",
        R"({"n":+1,"book":{"id":"b1"}})",
        R"({"n":1e,"book":{"id":"b1"}})",
        R"({"n":-,"book":{"id":"b1"}})",
        R"({"n":[true,false,null],"book":{"id":"b1"}})",
        R"({"n":tru,"book":{"id":"b1"}})",
        R"({"n":nulls,"book":{"id":"b1"}})",
        R"({"n":NaN,"book":{"id":"b1"}})",
        R"({"book":{"id":"b1"},})",
        R"({"book":{"id":"b1"}} x)",
        R"({"book":{"id":"b1"}}})",
        R"({"book":{"id":"b1"})",
        R"({"book":{"id":"b1"}/* note */})",
        R"({"book" {"id":"b1"}})",
        R"({book:{"id":"b1"}})",
        R"({"book":{"id":"b1"},"list":[1,2,]})",
        R"({"book":{"id":"b1"},"list":[,1]})",
        R"({"book":{"id":"b1"},"list":[[],{},[[]],{"a":[]}]})",
        std::string(5000, '[') + std::string(5000, ']'),
        std::string(5000, '[') + std::string(4999, ']'),
        // Ids the rule refuses.
        R"({"book":{"id":"../b1"}})",
        R"({"book":{"id":""}})",
    };
    // Each text is sealed with the application key and read back through book_identity, then
    // compared with the reference outcome for the plain text.
    for (const auto& text : records) {
        const auto identity = book_identity(serialize_envelope(*encrypt_envelope(text)));
        // Only the first 200 characters are printed on failure, as some texts run to hundreds of
        // thousands.
        EXPECT_EQ(identity ? identity->id + "|" + identity->title : identity.error(), identity_from_document(text))
            << ::testing::PrintToString(text.substr(0, 200));
    }
}

} // namespace
} // namespace quorvel
