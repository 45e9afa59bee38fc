// Adding a book to Drive, removing it and resolving a conflict, against the
// fake Google.
#include "drive/book_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "drive/sync_engine.h"
#include "drive_sync_support.h"

namespace quorvel {
namespace {

using testing::sealed_book;

using Outcome = std::pair<std::string, std::string>;

// Builds on DriveSyncTest's local books folder, fake Drive and saved sync state; each helper
// passes the fixture's app and services() into the command under test.
class BookCommands : public testing::DriveSyncTest {
protected:
    Status add(const std::string& id) const { return add_google_drive_book(app, id, services()); }
    Status resolve(const std::string& id, const std::string& keep) const
    {
        return resolve_google_drive_conflict(app, id, keep, services());
    }

    // The answer of a remove and what it wrote to standard error.
    std::pair<std::string, std::string> remove(const std::string& id) const
    {
        ::testing::internal::CaptureStderr();
        const auto removed = remove_google_drive_book(app, id, services());
        const auto output = ::testing::internal::GetCapturedStderr();
        // Flattens the result to text: "true" or "false" on success, "error: " and the message
        // otherwise, so whole outcomes compare as pairs.
        return {removed ? (*removed ? "true" : "false") : "error: " + removed.error(), output};
    }
};

TEST_F(BookCommands, AddUploadsAndRecordsTheBaseHash)
{
    // b1 exists both locally and on Drive under the same file name, the two copies built with
    // different third arguments; b2's file holds a book whose id is b3.
    const auto a = sealed_book("b1", "Novel", 1);
    const auto novel = google_drive_book_filename("Novel", "b1");
    put_local("b1.qbk", a);
    put_local("b2.qbk", sealed_book("b3", "Elsewhere"));
    put_drive(novel, sealed_book("b1", "Novel", 0));
    GoogleDriveSyncState before;
    before.excluded_books = {"b1", "b2"};
    write_state(before);

    // All three refusals happen before any request is sent, as the empty log shows.
    EXPECT_EQ(add("b2").error(), "The local book id does not match its saved data");
    EXPECT_EQ(add("missing").error(), "The local book could not be found");
    EXPECT_EQ(add("a/b").error(), "Invalid book id");
    EXPECT_TRUE(fake().log().empty());

    // A file of the same name is updated in place.
    ASSERT_TRUE(add("b1"));
    // The name already exists on Drive, so the lookup leads to an update rather than a create.
    EXPECT_EQ(requests({}), (std::vector<std::string> {"token", "lookup", "update"}));
    EXPECT_EQ(drive_files(), (std::map<std::string, std::string> {{novel, a}}));
    // A successful add takes b1 out of excluded_books, leaving b2, and records the uploaded
    // content's hash as its base.
    EXPECT_EQ(state().excluded_books, std::set<std::string> {"b2"});
    EXPECT_EQ(state().files.at("b1"), content_hash(a));
}

TEST_F(BookCommands, AFailedUploadLeavesTheBookExcluded)
{
    put_local("b1.qbk", sealed_book("b1", "Novel"));
    GoogleDriveSyncState before;
    before.excluded_books = {"b1"};
    write_state(before);
    // No Drive file has this name, so the upload is a create; making it fail must leave the state
    // exactly as written, with b1 excluded and without a hash.
    fake().control("fault", {{"operation", "create"}, {"status", 500}});
    EXPECT_EQ(add("b1").error(), "Google Drive upload failed (HTTP 500 Internal Server Error): Internal Error");
    EXPECT_EQ(state(), before);
}

TEST_F(BookCommands, RemoveExcludesFirstThenDeletesEveryCopy)
{
    const auto other = sealed_book("b2", "Other");
    // Two copies of b1 under different names, another book and a file that is not a book.
    put_drive("Old-b1.qbk", sealed_book("b1", "Old", 1));
    put_drive("other.qbk", other);
    put_drive("junk.qbk", "not a book");
    put_drive("New-b1.qbk", sealed_book("b1", "New", 2));
    GoogleDriveSyncState before;
    before.files = {{"b1", "hash"}, {"b2", "other"}};
    write_state(before);

    EXPECT_EQ(remove("b1"), Outcome("true", ""));
    // One delete per copy of b1; the other book and the junk file are kept.
    EXPECT_EQ(requests(), (std::vector<std::string> {"delete", "delete"}));
    EXPECT_EQ(drive_files(), (std::map<std::string, std::string> {{"other.qbk", other}, {"junk.qbk", "not a book"}}));
    EXPECT_EQ(state().files, (std::map<std::string, std::string> {{"b2", "other"}}));
    // The base hash of b1 is dropped and b1 is excluded, while b2's entry is untouched.
    EXPECT_EQ(state().excluded_books, std::set<std::string> {"b1"});

    // No copy left: false, and the book stays excluded.
    EXPECT_EQ(remove("b1"), Outcome("false", ""));
    EXPECT_EQ(state().excluded_books, std::set<std::string> {"b1"});
}

TEST_F(BookCommands, RemoveRefusesInvalidIdsBeforeAnything)
{
    // An id that is too long, one containing a slash and an empty one are each refused without
    // writing a state file or sending a request.
    for (const auto& id : {std::string(129, 'a'), std::string("a/b"), std::string()}) {
        EXPECT_EQ(remove(id), Outcome("error: Invalid book id", ""));
        EXPECT_FALSE(std::filesystem::exists(state_file()));
    }
    EXPECT_TRUE(fake().log().empty());
}

// A Drive that does not answer is no proof that the book has no copy there:
// the remove is refused with the reason, and the exclusion stays recorded.
TEST_F(BookCommands, RemoveRefusesWhenDriveFails)
{
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Case> cases {
        {"not connected", [this] { std::filesystem::remove(config_dir() / kGoogleTokenFileName); },
            "Google Drive is not connected"},
        {"listing answers 500", [] { fake().control("fault", {{"operation", "list"}, {"status", 500}}); },
            "Google Drive file listing failed"},
        // libcurl sends a request once more when a reused connection drops.
        {"listing connection dropped", [] { fake().control("fault", {{"operation", "list"}, {"kind", "reset"}, {"times", 2}}); },
            "Recv failure: Connection reset by peer"},
        {"listing repeats its page token", [] {
             // One file per page with the page token repeated: the listing must stop with an error
             // rather than request the same page again.
             fake().control("configure", {{"maxPageSize", 1}, {"samePageToken", true}});
         }, "Google Drive sent the same page token twice"},
        {"download answers 500", [] { fake().control("fault", {{"operation", "download"}, {"status", 500}}); },
            "Google Drive download failed"},
        {"deletion answers 500", [] { fake().control("fault", {{"operation", "delete"}, {"status", 500}}); },
            "Google Drive deletion failed"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Each case starts from a fresh fake and a connected account, so an earlier fault or
        // removed token does not carry over.
        fake().control("reset");
        connect();
        const auto copy = sealed_book("b1", "Novel");
        put_drive("Novel-b1.qbk", copy);
        put_drive("Other-b2.qbk", sealed_book("b2", "Other"));
        GoogleDriveSyncState before;
        before.files = {{"b1", content_hash(copy)}};
        write_state(before);
        entry.arrange();

        // The error returned and the line printed to standard error share this text.
        const auto text = "Google Drive deletion could not be completed: " + entry.reason;
        EXPECT_EQ(remove("b1"), Outcome("error: " + text, text + "\n"));
        EXPECT_EQ(drive_files().at("Novel-b1.qbk"), copy);
        // Even with Drive unchanged, b1 is excluded and its base hash is gone, so the exclusion is
        // recorded before Drive is touched.
        EXPECT_EQ(state().excluded_books, std::set<std::string> {"b1"});
        EXPECT_TRUE(state().files.empty());
    }

    // Once Drive answers again, removing the book deletes its copy.
    fake().control("reset");
    connect();
    put_drive("Novel-b1.qbk", sealed_book("b1", "Novel"));
    // b1 is still excluded from the failed attempts, and the remove now deletes the copy, leaving
    // Drive with no files.
    EXPECT_EQ(remove("b1"), Outcome("true", ""));
    EXPECT_TRUE(drive_files().empty());
}

TEST_F(BookCommands, RemoveStopsAtAFailedDownload)
{
    put_drive("First-b1.qbk", sealed_book("b1", "First", 1));
    put_drive("second.qbk", sealed_book("b2", "Second"));
    put_drive("Third-b1.qbk", sealed_book("b1", "Third", 3));
    // The first download waits while the fault for the next one is set.
    fake().control("fault", {{"operation", "download"}, {"kind", "hold"}});
    // The remove runs on its own thread, since the held download blocks it until the release.
    auto removing = std::async(std::launch::async, [this] { return remove("b1"); });
    // Waiting until the first download has reached the fake makes the 500 fault apply only to a
    // later download.
    wait_for_request("download");
    fake().control("fault", {{"operation", "download"}, {"status", 500}});
    fake().control("release");
    const std::string text = "Google Drive deletion could not be completed: Google Drive download failed";
    EXPECT_EQ(removing.get(), Outcome("error: " + text, text + "\n"));
    // No copy is deleted after the failed download: two files remain, Third-b1.qbk among them.
    EXPECT_EQ(drive_files().size(), 2u);
    EXPECT_TRUE(drive_files().contains("Third-b1.qbk"));
}

TEST_F(BookCommands, ResolveRefusesAnUnknownChoiceBeforeAnything)
{
    put_local("b1.qbk", sealed_book("b1", "Novel"));
    // Matching is case-sensitive: "Local" and "REMOTE" are refused here, while "local" and
    // "remote" are accepted in the next test.
    for (const auto& keep : {"Local", "", "REMOTE", "both"})
        EXPECT_EQ(resolve("b1", keep).error(), "Invalid conflict choice");
    EXPECT_EQ(resolve("../b1", "local").error(), "Invalid book id");
    EXPECT_EQ(resolve("missing", "local").error(), "The local book could not be found");
    EXPECT_TRUE(fake().log().empty());
    EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(BookCommands, ResolveKeepingEitherCopy)
{
    // Same id but different titles and third arguments, so the two copies differ in both content
    // and Drive file name.
    const auto here = sealed_book("b1", "Novel", 1), there = sealed_book("b1", "Old title", 2);
    const auto novel = google_drive_book_filename("Novel", "b1");
    put_local("b1.qbk", here);
    put_drive(google_drive_book_filename("Old title", "b1"), there);

    // Keep remote: the local file becomes the Drive copy, byte for byte, and
    // the next sync transfers nothing.
    ASSERT_TRUE(resolve("b1", "remote"));
    EXPECT_EQ(testing::slurp(books_dir() / "b1.qbk"), there);
    EXPECT_EQ(state().files.at("b1"), content_hash(there));
    fake().control("clearLog");
    // A sync right after keep-remote downloads nothing, finds no conflict and sends no request at
    // all.
    EXPECT_EQ(sync_result_json(*sync_google_drive_book_blocking(app, "b1", services())), R"({"downloaded":0,"conflicts":[]})");
    EXPECT_EQ(requests(), std::vector<std::string> {});

    // Keep local under another title: the old Drive file goes, the book is
    // uploaded under its current name. An excluded book stays excluded.
    put_local("b1.qbk", here);
    GoogleDriveSyncState excluded;
    excluded.excluded_books = {"b1"};
    write_state(excluded);
    fake().control("clearLog");
    ASSERT_TRUE(resolve("b1", "local"));
    // The Drive file under the old title is deleted first, then the current name is looked up and
    // created.
    EXPECT_EQ(requests(), (std::vector<std::string> {"delete", "lookup", "create"}));
    EXPECT_EQ(drive_files(), (std::map<std::string, std::string> {{novel, here}}));
    EXPECT_EQ(state().files.at("b1"), content_hash(here));
    // Unlike add, resolving keeps an excluded book excluded while still recording its base hash.
    EXPECT_EQ(state().excluded_books, std::set<std::string> {"b1"});
}

TEST_F(BookCommands, ResolveWithoutADriveCopyChangesNothing)
{
    put_local("b1.qbk", sealed_book("b1", "Novel"));
    put_drive("other.qbk", sealed_book("b2", "Other"));
    put_drive("junk.qbk", "not a book");
    GoogleDriveSyncState before;
    // A stale base hash for b1; the failed resolve must leave the state file unchanged byte for
    // byte.
    before.files["b1"] = "old";
    write_state(before);
    const auto state_text = testing::slurp(state_file());
    // Neither Drive file holds b1, since one is another book and one is not a book, so there is
    // nothing to resolve against.
    EXPECT_EQ(resolve("b1", "local").error(), "The Google Drive version could not be found");
    EXPECT_EQ(testing::slurp(state_file()), state_text);
    EXPECT_EQ(drive_files().size(), 2u);
}

} // namespace
} // namespace quorvel
