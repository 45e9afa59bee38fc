// The full and the one-book sync against the fake Google.
#include "drive/sync_engine.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "drive/book_commands.h"
#include "drive_sync_support.h"
#include "storage/library.h"
#include "drive/sync_state.h"

namespace quorvel {
namespace {

using testing::sealed_book;

// The fixture wraps the blocking full sync and one-book sync with this test's services. The fake
// server, the books folder, the state file and the request log come from DriveSyncTest.
class Sync : public testing::DriveSyncTest {
protected:
    Result<GoogleDriveSyncResult> sync() const { return sync_google_drive_blocking(app, services()); }
    Result<GoogleDriveSyncResult> sync_book(const std::string& id) const
    {
        return sync_google_drive_book_blocking(app, id, services());
    }
    // An empty Drive, freshly connected, and an empty books folder.
    void start_over()
    {
        // Resetting the fake empties Drive, so connect runs again. The books folder is recreated
        // empty, and writing the state file is left to each case.
        fake().control("reset");
        connect();
        std::filesystem::remove_all(books_dir());
        std::filesystem::create_directories(books_dir());
    }
    // Waits until a remove running on another thread has excluded the book.
    void wait_for_exclusion(const std::string& id) const
    {
        // Polls every 10 ms for at most 500 tries, about five seconds. On timeout it records a
        // failure without aborting, so the test goes on and fails at its later checks.
        for (int tries = 0; tries < 500; ++tries) {
            if (state().excluded_books.contains(id))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << id << " was not excluded";
    }
    static std::string text(const Result<GoogleDriveSyncResult>& result)
    {
        // Successes and failures both become a single string, so each can be compared against one
        // expected text.
        return result ? sync_result_json(*result) : "error: " + result.error();
    }
};

TEST_F(Sync, EmptyOnBothSidesWritesTheState)
{
    // With nothing on either side, only the token and the listing are requested, and the state is
    // written compactly with auto_sync false.
    EXPECT_EQ(text(sync()), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_EQ(testing::slurp(state_file()), R"({"files":{},"excluded_books":[],"auto_sync":false})");
    EXPECT_EQ(requests({}), (std::vector<std::string> {"token", "list"}));
}

// One book on either side or both: what each row of the decision table sends
// and leaves behind.
TEST_F(Sync, DecisionTable)
{
    // Drive names are built from title and id, so renaming the book changes the Drive name.
    const std::string novel = google_drive_book_filename("Novel", "b1");
    const std::string renamed = google_drive_book_filename("Renamed", "b1");
    // a and b share id and title but differ in content; c also carries a new title.
    const std::string a = sealed_book("b1", "Novel", 1);
    const std::string b = sealed_book("b1", "Novel", 2);
    const std::string c = sealed_book("b1", "Renamed", 3);
    const std::string hash_a = content_hash(a), hash_b = content_hash(b), hash_c = content_hash(c);
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        Files local;
        Files drive;
        std::optional<std::string> base;
        bool excluded;
        std::vector<std::string> requests; // besides token, listing and downloads
        Files local_after;
        Files drive_after;
        std::optional<std::string> base_after;
        std::string result;
    };
    const std::string none = R"({"downloaded":0,"conflicts":[]})";
    const std::string one = R"({"downloaded":1,"conflicts":[]})";
    const std::string conflict = R"({"downloaded":0,"conflicts":[{"book_id":"b1","title":"Novel"}]})";
    // The base is the hash recorded at the last sync. Identical copies record their hash. If only
    // Drive differs from the base, it downloads; if only the local copy differs, it uploads with
    // lookup and update. If both differ, or there is no base while they differ, it is a conflict
    // and the base is kept. An excluded book is left alone. A copy under a stale Drive name, or a
    // changed title, is deleted and created again.
    const std::vector<Case> cases {
        {"only here", {{"b1.qbk", a}}, {}, {}, false, {"lookup", "create"}, {{"b1.qbk", a}}, {{novel, a}}, hash_a, none},
        {"only in Drive", {}, {{novel, a}}, {}, false, {}, {{"b1.qbk", a}}, {{novel, a}}, hash_a, one},
        {"identical", {{"b1.qbk", a}}, {{novel, a}}, {}, false, {}, {{"b1.qbk", a}}, {{novel, a}}, hash_a, none},
        {"identical, old name", {{"b1.qbk", a}}, {{"Old-b1.qbk", a}}, hash_c, false, {"delete", "lookup", "create"},
            {{"b1.qbk", a}}, {{novel, a}}, hash_a, none},
        {"changed in Drive", {{"b1.qbk", a}}, {{novel, b}}, hash_a, false, {}, {{"b1.qbk", b}}, {{novel, b}}, hash_b, one},
        {"changed here", {{"b1.qbk", b}}, {{novel, a}}, hash_a, false, {"lookup", "update"}, {{"b1.qbk", b}}, {{novel, b}},
            hash_b, none},
        {"title changed here", {{"b1.qbk", c}}, {{novel, a}}, hash_a, false, {"delete", "lookup", "create"},
            {{"b1.qbk", c}}, {{renamed, c}}, hash_c, none},
        {"changed on both sides", {{"b1.qbk", a}}, {{novel, b}}, hash_c, false, {}, {{"b1.qbk", a}}, {{novel, b}}, hash_c,
            conflict},
        {"no base hash", {{"b1.qbk", a}}, {{novel, b}}, {}, false, {}, {{"b1.qbk", a}}, {{novel, b}}, {}, conflict},
        {"excluded, copies differ", {{"b1.qbk", a}}, {{novel, b}}, hash_c, true, {}, {{"b1.qbk", a}}, {{novel, b}}, hash_c,
            none},
        {"misnamed local file", {{"copy.qbk", a}}, {{novel, b}}, hash_a, false, {}, {{"copy.qbk", a}, {"b1.qbk", b}},
            {{novel, b}}, hash_b, one},
    };
    for (const auto& entry : cases) {
        // SCOPED_TRACE labels every failure below with the row.
        SCOPED_TRACE(entry.label);
        start_over();
        for (const auto& [name, bytes] : entry.local)
            put_local(name, bytes);
        for (const auto& [name, bytes] : entry.drive)
            put_drive(name, bytes);
        GoogleDriveSyncState before;
        // A missing base means the book was never synced.
        if (entry.base)
            before.files["b1"] = *entry.base;
        if (entry.excluded)
            before.excluded_books.insert("b1");
        write_state(before);

        EXPECT_EQ(text(sync()), entry.result);
        EXPECT_EQ(requests(), entry.requests);
        // Every Drive file is downloaded once in every row, so downloads are counted apart from
        // the other requests.
        EXPECT_EQ(count_requests("download"), entry.drive.size());
        EXPECT_EQ(local_files(), entry.local_after);
        EXPECT_EQ(drive_files(), entry.drive_after);
        const auto after = state();
        // Comparing as optional tells a missing entry apart from a recorded hash.
        EXPECT_EQ(after.files.contains("b1") ? std::optional(after.files.at("b1")) : std::nullopt, entry.base_after);
        EXPECT_EQ(after.excluded_books.contains("b1"), entry.excluded);
    }
}

TEST_F(Sync, ConflictsInByteOrderOfIds)
{
    // Conflicts are listed in byte order of the ids: '-' (0x2D) comes before '0', 'Z', '_' and
    // 'a'. Each entry carries the local title.
    for (const std::string id : {"a", "_", "Z", "0", "-"}) {
        put_local(id + ".qbk", sealed_book(id, "Here " + id, 1));
        put_drive(id + ".qbk", sealed_book(id, "There " + id, 2));
    }
    put_local("other.qbk", sealed_book("other", "Only here"));
    put_drive("new.qbk", sealed_book("new", "Only there"));
    EXPECT_EQ(text(sync()), R"({"downloaded":1,"conflicts":[{"book_id":"-","title":"Here -"},)"
                            R"({"book_id":"0","title":"Here 0"},{"book_id":"Z","title":"Here Z"},)"
                            R"({"book_id":"_","title":"Here _"},{"book_id":"a","title":"Here a"}]})");
    // Only the two one-sided books gain a base: "other" is uploaded and "new" is downloaded. The
    // conflicting ones keep none.
    EXPECT_EQ(state().files.size(), 2u);
}

TEST_F(Sync, LocalSetRulesAndFailures)
{
    const auto book = sealed_book("b1", "Novel");
    // None of these counts as a book, and the sync passes over each without error. They are a .tmp
    // file, an upper-case extension, a name with an extra dot, a 129-character name, and one whose
    // bytes are no book.
    put_local("b1.9f1c.tmp", sealed_book("t", "Temporary"));
    put_local("b2.QBK", sealed_book("b2", "Capitals"));
    put_local("b.3.qbk", sealed_book("b3", "Dot"));
    put_local(std::string(129, 'x') + ".qbk", sealed_book("b4", "Long"));
    put_local("quorvel-book.qbk", "legacy");
    EXPECT_EQ(text(sync()), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_TRUE(drive_files().empty());

    // Two local files with one id: one of them is uploaded, once.
    put_local("b1.qbk", book);
    // Two local files with the same id give no error, unlike two Drive copies with the same id.
    put_local("copy.qbk", sealed_book("b1", "Novel", 2));
    EXPECT_EQ(text(sync()), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_EQ(drive_files().size(), 1u);

    // A directory named like a book ends the sync before anything is written.
    fake().control("reset");
    connect();
    const auto state_before = testing::slurp(state_file());
    std::filesystem::create_directories(books_dir() / "b9.qbk");
    put_drive("new.qbk", sealed_book("new", "New"));
    EXPECT_EQ(text(sync()), "error: Is a directory (os error 21)");
    EXPECT_FALSE(local_files().contains("new.qbk"));
    EXPECT_EQ(testing::slurp(state_file()), state_before);
}

TEST_F(Sync, DuplicateAndUnreadableDriveCopiesEndTheSyncBeforeWriting)
{
    put_local("b1.qbk", sealed_book("b1", "Novel", 1));
    put_local("b2.qbk", sealed_book("b2", "Other"));
    put_drive("x.qbk", sealed_book("b1", "Novel", 2));
    put_drive("y.qbk", sealed_book("b1", "Novel", 3));
    EXPECT_EQ(text(sync()), std::string("error: ") + kDuplicateBooksMessage);
    EXPECT_EQ(text(sync_book("b1")), std::string("error: ") + kDuplicateBookMessage);
    // Both refusals come before any lookup or upload, and no state file is created.
    EXPECT_EQ(requests(), std::vector<std::string> {});
    EXPECT_FALSE(std::filesystem::exists(state_file()));

    // Another book's one-book sync is not affected; it downloads every file.
    fake().control("clearLog");
    EXPECT_EQ(text(sync_book("b2")), R"({"downloaded":0,"conflicts":[]})");
    // Both Drive files are downloaded even though neither is b2, and b2 is then uploaded.
    EXPECT_EQ(count_requests("download"), 2u);
    EXPECT_EQ(requests(), (std::vector<std::string> {"lookup", "create"}));

    // A Drive file that is no readable book ends the full sync; one-book
    // syncs pass over it.
    fake().control("reset");
    connect();
    put_drive("junk.qbk", "not a book");
    // The full sync stops at the unreadable Drive file; the one-book sync of b1 ignores it and
    // succeeds.
    EXPECT_EQ(text(sync()), "error: Unable to read encrypted book metadata");
    EXPECT_EQ(text(sync_book("b1")), R"({"downloaded":0,"conflicts":[]})");
}

// Every refusal is checked before any request, so the fake's log stays empty and not even a token
// is asked for. The refusals are: a path-like id, an id over 128 characters, a missing file, a
// file whose stored id differs from its name, and an excluded book.
TEST_F(Sync, OneBookRefusalsComeBeforeAnyRequest)
{
    put_local("b1.qbk", sealed_book("b1", "Novel"));
    put_local("b2.qbk", sealed_book("b3", "Misplaced"));
    GoogleDriveSyncState excluded;
    excluded.excluded_books = {"b1"};
    write_state(excluded);
    EXPECT_EQ(text(sync_book("../b1")), "error: Invalid book id");
    EXPECT_EQ(text(sync_book(std::string(129, 'a'))), "error: Invalid book id");
    EXPECT_EQ(text(sync_book("missing")), "error: The local book could not be found");
    EXPECT_EQ(text(sync_book("b2")), "error: The local book id does not match its saved data");
    EXPECT_EQ(text(sync_book("b1")), "error: Add this book to Google Drive before syncing it.");
    EXPECT_TRUE(fake().log().empty());
}

TEST_F(Sync, OneBookSyncFollowsTheTable)
{
    const auto a = sealed_book("b1", "Novel", 1), b = sealed_book("b1", "Novel", 2);
    const auto novel = google_drive_book_filename("Novel", "b1");
    put_local("b1.qbk", a);
    put_drive("other.qbk", sealed_book("b2", "Other"));
    EXPECT_EQ(text(sync_book("b1")), R"({"downloaded":0,"conflicts":[]})");
    // The book is uploaded under its Drive name, and its hash becomes the base.
    EXPECT_EQ(drive_files().at(novel), a);
    EXPECT_EQ(state().files.at("b1"), content_hash(a));

    // Changed in Drive: written over the file read at the start.
    fake().control("reset");
    connect();
    put_drive(novel, b);
    put_drive("other.qbk", sealed_book("b2", "Other"));
    EXPECT_EQ(text(sync_book("b1")), R"({"downloaded":1,"conflicts":[]})");
    EXPECT_EQ(testing::slurp(books_dir() / "b1.qbk"), b);
    EXPECT_EQ(count_requests("download"), 2u);

    // A conflict rewrites the state unchanged.
    put_local("b1.qbk", sealed_book("b1", "Novel", 3));
    fake().control("reset");
    connect();
    put_drive(novel, sealed_book("b1", "Novel", 4));
    // The same state, spaced out: the save writes it compact again.
    const auto before = testing::slurp(state_file());
    // Padding the state file with whitespace shows that the save rewrites it compactly even when
    // nothing in it changed.
    testing::spit(state_file(), " " + before + "\n");
    EXPECT_EQ(text(sync_book("b1")), R"({"downloaded":0,"conflicts":[{"book_id":"b1","title":"Novel"}]})");
    EXPECT_EQ(testing::slurp(state_file()), before);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(Sync, FaultsEndTheSyncAndARerunCompletes)
{
    // Each fault makes a single request fail. The sync returns its message, the state file keeps
    // its bytes, and Drive still holds one file. A rerun without the fault finishes with exactly
    // one lookup and one create.
    struct Case {
        nlohmann::json fault;
        std::string message;
        bool downloaded_before; // the Drive-only book was written before the failing step
    };
    // List and download failures give a short message. Lookup and create failures add the status
    // text and the server's message, and a 401 adds a hint to reconnect.
    const std::string listing = "Google Drive file listing failed", download = "Google Drive download failed";
    // A create whose connection is reset is not sent again: it may have reached Drive.
    const std::vector<Case> cases {
        {{{"operation", "list"}, {"status", 500}}, listing, false},
        {{{"operation", "list"}, {"status", 503}}, listing, false},
        {{{"operation", "download"}, {"status", 429}}, download, false},
        {{{"operation", "download"}, {"status", 401}}, download, false},
        {{{"operation", "download"}, {"kind", "truncate"}}, "transfer closed with 104 bytes remaining to read", false},
        {{{"operation", "lookup"}, {"status", 500}}, "Google Drive file lookup failed (HTTP 500 Internal Server Error): Internal Error", true},
        {{{"operation", "lookup"}, {"status", 401}},
            "Google Drive file lookup failed (HTTP 401 Unauthorized): Request had invalid authentication credentials. "
            "Expected OAuth 2 access token, login cookie or other valid authentication credential. See "
            "https://developers.google.com/identity/sign-in/web/devconsole-project. Disconnect and reconnect Google "
            "Drive to refresh its permissions.",
            true},
        {{{"operation", "create"}, {"status", 503}},
            "Google Drive upload failed (HTTP 503 Service Unavailable): The service is currently unavailable.", true},
        {{{"operation", "create"}, {"status", 429}}, "Google Drive upload failed (HTTP 429 Too Many Requests): Rate Limit Exceeded", true},
        {{{"operation", "create"}, {"kind", "reset"}}, "Recv failure: Connection reset by peer", true},
    };
    const auto there = sealed_book("a-there", "There");
    const auto here = sealed_book("b-here", "Here");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.fault.dump());
        start_over();
        put_local("b-here.qbk", here);
        put_drive("There-a-there.qbk", there);
        // An empty state is written so that the file exists and its bytes can be compared after
        // the failure.
        write_state({});
        const auto state_before = testing::slurp(state_file());

        fake().control("fault", entry.fault);
        EXPECT_EQ(text(sync()), "error: " + entry.message);
        EXPECT_EQ(testing::slurp(state_file()), state_before);
        // The Drive-only book is written before a lookup or create fails, but not before a list or
        // download fails. That decides whether the rerun downloads it.
        EXPECT_EQ(local_files().contains("a-there.qbk"), entry.downloaded_before);
        EXPECT_EQ(drive_files().size(), 1u);

        fake().control("clearLog");
        EXPECT_EQ(text(sync()), entry.downloaded_before ? R"({"downloaded":0,"conflicts":[]})" : R"({"downloaded":1,"conflicts":[]})");
        EXPECT_EQ(requests(), (std::vector<std::string> {"lookup", "create"}));
        EXPECT_EQ(state().files.size(), 2u);
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

std::string book_record(const std::string& id, const std::string& title, const std::string& text)
{
    // Builds the JSON that save_book takes: a "book" object with id, title and text.
    return nlohmann::json {{"book", {{"id", id}, {"title", title}, {"text", text}}}}.dump();
}

TEST_F(Sync, ASaveDuringTheSyncIsNotOverwritten)
{
    const auto a = sealed_book("b1", "Novel", 1), b = sealed_book("b1", "Novel", 2);
    const auto novel = google_drive_book_filename("Novel", "b1");
    put_local("b1.qbk", a);
    put_drive(novel, b);
    GoogleDriveSyncState before;
    before.files["b1"] = content_hash(a);
    write_state(before);

    // The sync has read the local copy and waits for the Drive copy while the
    // page saves the book.
    fake().control("fault", {{"operation", "download"}, {"kind", "hold"}});
    auto running = std::async(std::launch::async, [this] { return sync(); });
    wait_for_request("download");
    ASSERT_TRUE(save_book(app, "b1", book_record("b1", "Novel", "typed meanwhile"), std::nullopt));
    const auto saved = testing::slurp(books_dir() / "b1.qbk");
    fake().control("release");
    // The save is detected, so b is not written over it. The base stays a's hash and nothing
    // counts as downloaded.
    EXPECT_EQ(text(running.get()), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_EQ(testing::slurp(books_dir() / "b1.qbk"), saved);
    EXPECT_EQ(state().files.at("b1"), content_hash(a));

    // Now both the saved copy and Drive's b differ from the base, so the next sync reports a
    // conflict and leaves Drive unchanged.
    EXPECT_EQ(text(sync()), R"({"downloaded":0,"conflicts":[{"book_id":"b1","title":"Novel"}]})");
    EXPECT_EQ(drive_files().at(novel), b);
}

TEST_F(Sync, ADriveOnlyBookLeavesAnotherBooksFileAtItsPath)
{
    const auto other = sealed_book("b3", "Other");
    // "b2.qbk" holds book b3. The Drive copy of b2 is not written over it, so b2 gets no base
    // while b3 is uploaded and gets one.
    put_local("b2.qbk", other);
    put_drive("Drive-b2.qbk", sealed_book("b2", "Drive"));
    EXPECT_EQ(text(sync()), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_EQ(local_files(), (std::map<std::string, std::string> {{"b2.qbk", other}}));
    EXPECT_FALSE(state().files.contains("b2"));
    EXPECT_TRUE(state().files.contains("b3"));
}

TEST_F(Sync, OverlappingOperationsKeepEachOthersStateChanges)
{
    const auto a = sealed_book("b1", "Novel");
    put_local("b1.qbk", a);
    put_drive(google_drive_book_filename("Novel", "b1"), a);
    put_local("b2.qbk", sealed_book("b2", "Second"));
    GoogleDriveSyncState before;
    before.files["b9"] = "old";
    write_state(before);

    // While the sync is held, the auto_sync flag is changed and a remove of b9 starts. After
    // release, the saved state must hold every change: the flag, the exclusion, the dropped b9
    // base and the new b1 and b2 bases.
    fake().control("fault", {{"operation", "download"}, {"kind", "hold"}});
    auto running = std::async(std::launch::async, [this] { return sync(); });
    wait_for_request("download");
    SyncStateChanges flag;
    flag.set_auto_sync(true);
    ASSERT_TRUE(apply_google_drive_sync_state_changes(app, flag));
    // The remove excludes the book at once and looks for its copies once the sync has ended.
    auto removing = std::async(std::launch::async, [this] { return remove_google_drive_book(app, "b9", services()); });
    wait_for_exclusion("b9");
    fake().control("release");
    ASSERT_TRUE(running.get());
    // b9 has no Drive copy, so the remove answers false.
    EXPECT_EQ(removing.get(), false);

    const auto after = state();
    EXPECT_TRUE(after.auto_sync);
    EXPECT_EQ(after.excluded_books, std::set<std::string> {"b9"});
    EXPECT_EQ(after.files, (std::map<std::string, std::string> {{"b1", content_hash(a)}, {"b2", content_hash(testing::slurp(books_dir() / "b2.qbk"))}}));
}

// The writer removes a book from Drive while a sync that read it is on its
// way: the sync neither uploads it nor records its base hash, and the remove
// leaves no copy in Drive once the sync has ended.
TEST_F(Sync, ABookRemovedWhileItsSyncRunsStaysOutOfDrive)
{
    const auto here = sealed_book("b1", "Novel", 2), there = sealed_book("b1", "Novel", 1);
    const auto novel = google_drive_book_filename("Novel", "b1");
    const auto second = sealed_book("b2", "Second");
    struct Case {
        const char* label;
        bool one_book; // the one-book sync of b1, else the full sync
        bool changed_here; // b1 changed here since its copy in Drive, else b1 and b2 only here
        std::string removed;
        std::string removed_answer;
        std::map<std::string, std::string> drive_after;
        std::size_t creates;
    };
    // In the first two rows b1 has a base and changed here, so the sync would update it. After the
    // remove, Drive is empty, nothing is created, and the remove answers true. In the last row b2
    // is removed, b1 is still uploaded with one create, and the remove answers false.
    const std::vector<Case> cases {
        {"full sync, the book's upload waits", false, true, "b1", "true", {}, 0},
        {"one-book sync, the book's upload waits", true, true, "b1", "true", {}, 0},
        {"full sync, another book's upload waits", false, false, "b2", "false",
            {{google_drive_book_filename("Novel", "b1"), here}}, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        start_over();
        put_local("b1.qbk", here);
        GoogleDriveSyncState before;
        if (entry.changed_here) {
            put_drive(novel, there);
            before.files["b1"] = content_hash(there);
        } else {
            put_local("b2.qbk", second);
        }
        write_state(before);

        // The sync waits for its first lookup while the book is removed.
        fake().control("fault", {{"operation", "lookup"}, {"kind", "hold"}});
        // The lambdas hold entry by reference; both results are taken before the loop moves on.
        auto syncing = std::async(std::launch::async, [&] { return entry.one_book ? sync_book("b1") : sync(); });
        wait_for_request("lookup");
        auto removing = std::async(std::launch::async, [&] {
            const auto removed = remove_google_drive_book(app, entry.removed, services());
            return removed ? (*removed ? "true" : "false") : "error: " + removed.error();
        });
        wait_for_exclusion(entry.removed);
        fake().control("release");

        EXPECT_EQ(text(syncing.get()), R"({"downloaded":0,"conflicts":[]})");
        EXPECT_EQ(removing.get(), entry.removed_answer);
        EXPECT_EQ(drive_files(), entry.drive_after);
        EXPECT_EQ(count_requests("create"), entry.creates);
        const auto after = state();
        EXPECT_TRUE(after.excluded_books.contains(entry.removed));
        EXPECT_FALSE(after.files.contains(entry.removed));
        EXPECT_EQ(after.files.contains("b1"), entry.removed != "b1");
    }
}

TEST_F(Sync, EveryPageOfTheListingIsSeen)
{
    // A page size of 100 splits 250 files over three pages. Only the last book differs, so its
    // download proves the third page was read.
    fake().control("configure", {{"maxPageSize", 100}});
    GoogleDriveSyncState before;
    std::string last;
    for (int index = 0; index < 250; ++index) {
        const auto id = "book-" + std::to_string(1000 + index);
        const auto bytes = sealed_book(id, "Title");
        put_local(id + ".qbk", bytes);
        put_drive(google_drive_book_filename("Title", id), index == 249 ? sealed_book(id, "Title", 2) : bytes);
        before.files[id] = content_hash(bytes);
        last = id;
    }
    write_state(before);
    EXPECT_EQ(text(sync()), R"({"downloaded":1,"conflicts":[]})");
    // Every other book matches its base and its Drive copy, so nothing is uploaded.
    EXPECT_EQ(requests(), std::vector<std::string> {});
    EXPECT_EQ(count_requests("list"), 3u);
    EXPECT_EQ(testing::slurp(books_dir() / (last + ".qbk")), drive_files().at(google_drive_book_filename("Title", last)));
    EXPECT_EQ(drive_files().size(), 250u);
}

} // namespace
} // namespace quorvel
