// The Drive client against the fake Google: the bytes of its requests, the
// name rule, lookups that must find exactly one book's file, paging, and the
// texts of every failure.
#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "drive/drive_client.h"
#include "fake_google.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using testing::FakeGoogle;

class DriveClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        token = fake.access_token();
        fake.control("clearLog");
    }

    // Each call builds a new client, and with it a new connection, from the fake's service
    // addresses. The result of create is dereferenced without a check, so creation must succeed
    // here.
    HttpsClient client() const { return *HttpsClient::create(fake.services(), ClientKind::Standard); }

    // Returns the id the fake gave the file. The default content "bytes" is what the paging test
    // later expects to see untouched, as in "e.qbk=bytes".
    std::string add_file(const std::string& name, const std::string& content = "bytes")
    {
        return fake.control("addFile", {{"name", name}, {"content", content}})["id"];
    }

    // Each file as "name=content", in Drive's order.
    std::vector<std::string> drive_contents() const
    {
        std::vector<std::string> out;
        for (const auto& file : fake.files())
            out.push_back(file["name"].get<std::string>() + "=" + file["content"].get<std::string>());
        return out;
    }

    // A header's value in a logged request, and its place among the headers.
    static std::pair<std::string, int> header(const nlohmann::json& entry, const std::string& name)
    {
        const auto& headers = entry["headers"];
        // The headers come as one flat array that alternates name and value. The loop steps by
        // two, and "index + 1 < size" skips a trailing name that has no value. The position is the
        // pair's place: a name at index 4 gives 2. Names are compared without regard to case.
        for (std::size_t index = 0; index + 1 < headers.size(); index += 2) {
            if (strcasecmp(headers[index].get<std::string>().c_str(), name.c_str()) == 0)
                return {headers[index + 1], static_cast<int>(index / 2)};
        }
        // The position -1 marks a header that was never sent, and tests check for it directly, as
        // with Expect.
        return {"", -1};
    }

    // Each test gets its own fake, its own token and its own log.
    FakeGoogle fake;
    std::string token;
};

// Four plain calls come first and two uploads follow, so that the log holds exactly eight
// requests. Their methods, paths, raw queries, headers and bodies are then checked one by one.
TEST_F(DriveClient, RequestsCarryThePairsHeadersAndBodiesInOrder)
{
    auto drive = client();
    const std::string id = add_file("Kept-b1.qbk");
    // The order matters. The file is deleted last, so Drive is empty when the uploads start and
    // the first upload must create.
    ASSERT_TRUE(list_google_drive_books(drive, token));
    ASSERT_TRUE(download_google_drive_file(drive, token, id));
    ASSERT_TRUE(google_drive_about(drive, token));
    ASSERT_TRUE(delete_google_drive_file(drive, token, id));

    // A name with a quote, a backslash and a control character; file bytes
    // with CRLF and the boundary text (a whole delimiter line would end the
    // part for any MIME reader; a book file, Base64 in JSON, never holds one).
    const std::string name = "Say \"hi\" \\ now\x01-b2.qbk";
    // The s suffix keeps the embedded NUL and the "end" after it. A plain literal would stop the
    // string at "\x00".
    const std::string bytes = "line\r\n--quorvel-boundary-not\r\nquorvel-boundary\r\n--quorvel-boundary--x\r\n\x00end"s;
    // With no file of this name, the upload makes a lookup and then a multipart POST, which are
    // log[4] and log[5].
    const auto created = upload_google_drive_file(drive, token, name, bytes);
    ASSERT_TRUE(created) << created.error();
    // Now the lookup finds the created file, so the upload sends a media PATCH to its id. These
    // are log[6] and log[7].
    const auto updated = upload_google_drive_file(drive, token, name, "second");
    ASSERT_TRUE(updated) << updated.error();

    const auto log = fake.log();
    ASSERT_EQ(log.size(), 8u);
    std::vector<std::string> lines;
    for (const auto& entry : log)
        lines.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>() + "?"
            + entry["rawQuery"].get<std::string>());
    // Spaces become "+" and the reserved characters are percent-encoded, so "trashed = false" is
    // sent as "trashed+%3D+false".
    const std::string list_pairs = "spaces=appDataFolder&q=trashed+%3D+false&fields=nextPageToken%2Cfiles%28id%2Cname%29&pageSize=1000";
    // Inside the quoted name, the backslash is doubled to %5C%5C. The double quote (%22) and the
    // control character (%01) go through unchanged, only URL-encoded.
    const std::string lookup_pairs = "spaces=appDataFolder&q=name+%3D+%27Say+%22hi%22+%5C%5C+now%01-b2.qbk%27+and+%27appDataFolder%27+in+parents+and+trashed+%3D+false&fields=nextPageToken%2Cfiles%28id%2Cname%29&pageSize=1000";
    EXPECT_EQ(lines, (std::vector<std::string> {
        "GET /drive/v3/files?" + list_pairs,
        "GET /drive/v3/files/" + id + "?alt=media",
        "GET /drive/v3/about?fields=user(emailAddress)",
        "DELETE /drive/v3/files/" + id + "?",
        "GET /drive/v3/files?" + lookup_pairs,
        "POST /upload/drive/v3/files?uploadType=multipart",
        "GET /drive/v3/files?" + lookup_pairs,
        "PATCH /upload/drive/v3/files/" + fake.files()[0]["id"].get<std::string>() + "?uploadType=media",
    }));
    for (const auto& entry : log) {
        // Every request carries the bearer token and none carries an Expect header.
        EXPECT_EQ(header(entry, "Authorization").first, "Bearer " + token);
        EXPECT_EQ(header(entry, "Expect").second, -1);
        // One connection carries every request of the client.
        EXPECT_EQ(entry["connection"], log[0]["connection"]);
    }

    // The multipart create is the sixth request in the log.
    const auto& create = log[5];
    EXPECT_EQ(header(create, "Content-Type").first, "multipart/related; boundary=quorvel-boundary");
    // Authorization must come before Content-Type among the headers.
    EXPECT_LT(header(create, "Authorization").second, header(create, "Content-Type").second);
    EXPECT_EQ(create["body"].get<std::string>(),
        "--quorvel-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        "{\"name\":\"Say \\\"hi\\\" \\\\ now\\u0001-b2.qbk\",\"parents\":[\"appDataFolder\"]}\r\n"
        "--quorvel-boundary\r\nContent-Type: application/octet-stream\r\n\r\n"
            + bytes + "\r\n--quorvel-boundary--\r\n");
    // The update is the last request. Its body is the bare bytes, with no multipart wrapping.
    const auto& update = log[7];
    EXPECT_EQ(header(update, "Content-Type").first, "application/octet-stream");
    EXPECT_LT(header(update, "Authorization").second, header(update, "Content-Type").second);
    EXPECT_EQ(update["body"], "second");
    // Drive still holds one file, so the second upload replaced the first upload's content and
    // made no second copy.
    EXPECT_EQ(drive_contents(), (std::vector<std::string> {name + "=second"}));
}

TEST_F(DriveClient, LargeUploadsAskForNoContinue)
{
    auto drive = client();
    // Bytes that differ along the way, so that a piece sent twice, skipped or
    // out of order shows.
    std::string bytes(3 << 20, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>('a' + index * 7 % 23);
    ASSERT_TRUE(upload_google_drive_file(drive, token, "Big-b1.qbk", bytes));
    const auto log = fake.log();
    // The upload makes two requests: the lookup, then one create.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(header(log[1], "Expect").second, -1);
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a mismatch does not print megabytes of
    // content.
    EXPECT_TRUE(fake.files()[0]["content"].get<std::string>() == bytes);
}

// A connection reset after the whole request was read: a create may have
// reached Drive and is never sent again on its own, or the book could end up
// in two files of one name; a media update of the same file is sent again whole.
TEST_F(DriveClient, AResetCreateIsNotSentAgainAndAResetUpdateIs)
{
    std::string bytes(300000, '\0');
    // This gives 300000 bytes, with a pattern that repeats every 19 bytes.
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>('a' + index * 5 % 19);
    struct Case {
        const char* operation;
        bool applied; // the request took effect before the reset
        // No case ever ends with more than one file.
        std::size_t files_after; // each holding the whole bytes
    };
    // Only a create whose request never took effect leaves no file. Every other case leaves
    // exactly one file.
    const std::vector<Case> cases {
        {"create", false, 0},
        {"create", true, 1},
        {"update", false, 1},
        {"update", true, 1},
    };
    for (const auto& [operation, applied, files_after] : cases) {
        SCOPED_TRACE(std::string(operation) + (applied ? ", applied" : ""));
        // The reset clears the fake's files and tokens, so the token is fetched again before the
        // log is cleared.
        fake.control("reset");
        token = fake.access_token();
        const bool create = operation == std::string("create");
        // An update case needs an existing file of the name, so that the lookup finds it and the
        // upload takes the PATCH path.
        if (!create)
            add_file("Again-b1.qbk", "old");
        fake.control("clearLog");
        auto drive = client();
        // The fault hits the create or the update. The "applied" flag decides whether the fake
        // stores the body before it drops the connection.
        fake.control("fault", {{"operation", operation}, {"kind", "reset"}, {"applied", applied}});
        const auto uploaded = upload_google_drive_file(drive, token, "Again-b1.qbk", bytes);
        const auto log = fake.log();
        if (create) {
            // The create fails with the transport's reset text. The log holds just the lookup and
            // one POST, so there is no retry.
            EXPECT_EQ(uploaded ? "sent" : uploaded.error(), "Recv failure: Connection reset by peer");
            EXPECT_EQ(log.size(), 2u);
        } else {
            // The update succeeds. Its three requests are the lookup, the reset PATCH and the
            // PATCH sent again.
            EXPECT_TRUE(uploaded) << uploaded.error();
            ASSERT_EQ(log.size(), 3u);
            // The request sent again goes on a new connection, because the reset closed the old
            // one.
            EXPECT_NE(log[2]["connection"], log[1]["connection"]);
        }
        const auto files = fake.files();
        // In the update case that was not applied, "old" must still be replaced by the full bytes
        // through the resend.
        EXPECT_EQ(files.size(), files_after);
        for (const auto& file : files) {
            EXPECT_EQ(file["name"], "Again-b1.qbk");
            EXPECT_TRUE(file["content"].get<std::string>() == bytes);
        }

        // The next upload looks the name up again.
        ASSERT_TRUE(upload_google_drive_file(drive, token, "Again-b1.qbk", "next"));
        EXPECT_EQ(drive_contents(), std::vector<std::string> {"Again-b1.qbk=next"});
    }
}

// The file name is the trimmed title, then "-", the id and ".qbk". White space inside the title is
// kept as it is. A title that is empty after trimming becomes "Untitled book".
TEST(DriveNames, TitleTrimmedOfUnicodeWhiteSpaceThenIdAndExtension)
{
    // Trimming removes Unicode white space beyond ASCII: U+3000, U+00A0, U+2003, U+0085 and
    // U+2028. The apostrophe in O'Brien is not altered.
    const std::vector<std::pair<std::string, std::string>> cases {
        {"My book", "My book-book-1.qbk"},
        {"  \tInner  \t white space \n", "Inner  \t white space-book-1.qbk"},
        {"\u3000\u00a0Title\u2003\u0085", "Title-book-1.qbk"},
        {"", "Untitled book-book-1.qbk"},
        {" \t \u3000\u2028", "Untitled book-book-1.qbk"},
        {"O'Brien", "O'Brien-book-1.qbk"},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(google_drive_book_filename(title, "book-1"), name) << title;
}

TEST_F(DriveClient, LookupFindsExactlyTheBooksOwnFile)
{
    auto drive = client();
    // These two files must never be touched. A lookup that matched more than the exact name would
    // update one of them instead of the book's own file.
    add_file("Other-b0.qbk", "other");
    add_file("x-b9.qbk", "x");
    // Each title holds a quote or backslash that must be escaped in the Drive query. The last
    // title would turn into a wider "contains" match if its quote were not escaped.
    const std::vector<std::string> titles {"O'Brien", "a\\'", "back\\slash", "x' or name contains '"};
    for (std::size_t index = 0; index < titles.size(); ++index) {
        // The ids run from b1 to b4, from index + 1.
        const std::string name = google_drive_book_filename(titles[index], "b" + std::to_string(index + 1));
        // The first upload of each name creates the file, and the second must find that same file
        // and update it.
        ASSERT_TRUE(upload_google_drive_file(drive, token, name, "first")) << name;
        const auto updated = upload_google_drive_file(drive, token, name, "second");
        ASSERT_TRUE(updated) << updated.error();
    }
    // The files are listed in the order they were created. Each book has one file holding
    // "second", and both decoys keep their content.
    EXPECT_EQ(drive_contents(), (std::vector<std::string> {
        "Other-b0.qbk=other",
        "x-b9.qbk=x",
        "O'Brien-b1.qbk=second",
        "a\\'-b2.qbk=second",
        "back\\slash-b3.qbk=second",
        "x' or name contains '-b4.qbk=second",
    }));
    EXPECT_EQ(google_drive_lookup_query("a\\'"), "name = 'a\\\\\\'' and 'appDataFolder' in parents and trashed = false");
}

TEST_F(DriveClient, UploadUpdatesTheLastOfTwoFilesWithOneName)
{
    auto drive = client();
    // Two files already share the name. The upload changes only the one added later and leaves
    // "one" alone.
    add_file("Twin-b1.qbk", "one");
    add_file("Twin-b1.qbk", "two");
    ASSERT_TRUE(upload_google_drive_file(drive, token, "Twin-b1.qbk", "three"));
    EXPECT_EQ(drive_contents(), (std::vector<std::string> {"Twin-b1.qbk=one", "Twin-b1.qbk=three"}));
}

TEST_F(DriveClient, ListingAndLookupReadEveryPage)
{
    auto drive = client();
    // Only names ending in lowercase ".qbk" are books. notes.txt and c.QBK are dropped, while a
    // name that is just ".qbk" is kept.
    for (const char* name : {"a.qbk", "notes.txt", "b.qbk", "c.QBK", ".qbk", "d.qbk", "e.qbk"})
        add_file(name);
    // Each page holds at most two files, and empty pages are mixed in. The listing must keep
    // following page tokens past an empty page rather than stop there.
    fake.control("configure", {{"maxPageSize", 2}, {"emptyPages", true}});
    fake.control("clearLog");

    const auto files = list_google_drive_books(drive, token);
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> names;
    for (const auto& file : *files)
        names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string> {"a.qbk", "b.qbk", ".qbk", "d.qbk", "e.qbk"}));
    const auto log = fake.log();
    ASSERT_EQ(log.size(), 7u); // four pages of two or one, three empty pages between them
    // Only the first request has no pageToken. Later requests append it after pageSize.
    EXPECT_EQ(log[0]["rawQuery"].get<std::string>().find("pageToken"), std::string::npos);
    EXPECT_NE(log[1]["rawQuery"].get<std::string>().find("&pageSize=1000&pageToken="), std::string::npos);

    // The one file of that name lies past the first pages: it is updated, not duplicated.
    fake.control("configure", {{"maxPageSize", 1}});
    // This adds a second "e.qbk", added last, so the upload must update this twin. The earlier
    // e.qbk keeps "bytes", and the count goes from seven to eight.
    add_file("e.qbk", "twin");
    ASSERT_TRUE(upload_google_drive_file(drive, token, "e.qbk", "new"));
    const auto contents = drive_contents();
    EXPECT_EQ(contents.back(), "e.qbk=new");
    EXPECT_EQ(contents[contents.size() - 2], "e.qbk=bytes");
    EXPECT_EQ(contents.size(), 8u);
}

TEST_F(DriveClient, APageTokenSentAgainEndsTheListing)
{
    add_file("a.qbk");
    add_file("b.qbk");
    // The fake now answers every page with the same next-page token, which would make a naive
    // pager loop for ever.
    fake.control("configure", {{"maxPageSize", 1}, {"samePageToken", true}});
    const std::vector<std::pair<std::string, std::function<std::string(HttpsClient&)>>> cases {
        {"list", [this](HttpsClient& drive) { return list_google_drive_books(drive, token).error(); }},
        {"lookup", [this](HttpsClient& drive) { return upload_google_drive_file(drive, token, "a.qbk", "x").error(); }},
    };
    for (const auto& [operation, run] : cases) {
        SCOPED_TRACE(operation);
        fake.control("clearLog");
        auto drive = client();
        // The operation runs on another thread, so a client that never stops fails the test after
        // 10 seconds instead of hanging it.
        auto running = std::async(std::launch::async, [&] { return run(drive); });
        if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the listing follows the same page for ever";
            // Turning the fault off lets a looping client reach the last page, so running.get()
            // below can return.
            fake.control("configure", {{"samePageToken", false}});
        }
        EXPECT_EQ(running.get(), "Google Drive sent the same page token twice");
        // Exactly two requests are made: the first page, and the page whose token came back the
        // same.
        EXPECT_EQ(fake.control("counts"), nlohmann::json({{operation, 2}}));
    }
    // The failed lookup stopped the upload, so neither file changed.
    EXPECT_EQ(drive_contents(), (std::vector<std::string> {"a.qbk=bytes", "b.qbk=bytes"}));
}

struct FailureCase {
    const char* operation; // the fake's name for the request that fails
    // At run time the operation is added to this fault spec to make the fake's fault request.
    nlohmann::json fault;
    // An empty message stands for the long authentication text, which is chosen by operation at
    // the end of the loop.
    const char* message;
};

TEST_F(DriveClient, FailedRepliesGiveTheirTexts)
{
    // In the cases shown, only the lookup's 401 and the create's 403 scope failure get this hint
    // appended.
    const std::string reconnect = " Disconnect and reconnect Google Drive to refresh its permissions.";
    // Listing, download and deletion fail with a bare text that has no status. Lookup and create
    // give the status, its reason phrase and Google's message. When the body is HTML, empty, or
    // has a non-string message, they fall back to "Google Drive rejected the request.". An
    // unlisted status such as 499 reads "<unknown status code>".
    const std::vector<FailureCase> cases {
        {"list", {{"status", 500}}, "Google Drive file listing failed"},
        {"list", {{"status", 403}}, "Google Drive file listing failed"},
        {"download", {{"status", 404}}, "Google Drive download failed"},
        {"delete", {{"status", 404}}, "Google Drive deletion failed"},
        {"lookup", {{"status", 401}}, ""},
        {"create", {{"status", 403}}, ""},
        {"create", {{"status", 500}, {"body", "html"}}, "Google Drive upload failed (HTTP 500 Internal Server Error): Google Drive rejected the request."},
        {"create", {{"status", 503}, {"body", "empty"}}, "Google Drive upload failed (HTTP 503 Service Unavailable): Google Drive rejected the request."},
        {"lookup", {{"status", 429}}, "Google Drive file lookup failed (HTTP 429 Too Many Requests): Rate Limit Exceeded"},
        {"create", {{"status", 499}, {"message", "Odd"}}, "Google Drive upload failed (HTTP 499 <unknown status code>): Odd"},
        {"create", {{"status", 404}, {"body", {{"error", {{"message", 7}}}}}}, "Google Drive upload failed (HTTP 404 Not Found): Google Drive rejected the request."},
    };
    const std::string unauthorized = "Google Drive file lookup failed (HTTP 401 Unauthorized): Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project." + reconnect;
    const std::string scopes = "Google Drive upload failed (HTTP 403 Forbidden): Request had insufficient authentication scopes." + reconnect;

    for (const auto& [operation, fault, message] : cases) {
        auto drive = client();
        nlohmann::json spec = fault;
        spec["operation"] = operation;
        fake.control("fault", spec);
        const std::string op = operation;
        std::string got;
        // Both "lookup" and "create" faults go through an upload. The fault's operation decides
        // which of its two requests fails.
        if (op == "list") {
            got = list_google_drive_books(drive, token).error();
        } else if (op == "download") {
            got = download_google_drive_file(drive, token, "missing").error();
        } else if (op == "delete") {
            got = delete_google_drive_file(drive, token, "missing").error();
        } else {
            got = upload_google_drive_file(drive, token, "Book-b1.qbk", "bytes").error();
        }
        std::string wanted = message;
        if (wanted.empty())
            wanted = op == "lookup" ? unauthorized : scopes;
        EXPECT_EQ(got, wanted) << op << " " << fault.dump();
    }

    // A real refusal: the media update of a file that vanished.
    auto drive = client();
    // The formatter is called directly with a 404 body carrying a message. The message is passed
    // through after the status and reason.
    EXPECT_EQ(google_drive_response_error(404, "{\"error\":{\"code\":404,\"message\":\"File not found: abc.\"}}", "upload"),
        "Google Drive upload failed (HTTP 404 Not Found): File not found: abc.");
    // A token the fake does not know still gives download's bare text.
    EXPECT_EQ(download_google_drive_file(drive, "ya29.expired", "any").error(), "Google Drive download failed");
}

TEST_F(DriveClient, UndecodableRepliesGiveTheReadersText)
{
    // Each error is the JSON reader's text, with the line and column where reading stopped. The
    // first body is 24 characters long, so the missing field is reported at column 25. Duplicate
    // keys, a wrong type and trailing text are all rejected.
    const std::vector<std::pair<std::string, std::string>> cases {
        {R"({"kind":"drive#fileList"})", "missing field `files` at line 1 column 25"},
        {R"({"files":[{"id":5,"name":"a.qbk"}]})", "invalid type: integer `5`, expected a string at line 1 column 17"},
        {R"({"files":[{"id":"1"}]})", "missing field `name` at line 1 column 20"},
        {R"({"files":[],"files":[]})", "duplicate field `files` at line 1 column 19"},
        {R"({"files":{"id":"1"}})", "invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"files":[7]})", "invalid type: integer `7`, expected struct DriveFile at line 1 column 11"},
        {R"({"files":[{"id":"1","name":"a.qbk","name":"b.qbk"}]})", "duplicate field `name` at line 1 column 41"},
        {R"({"files":[]} x)", "trailing characters at line 1 column 14"},
        {R"({"files":[{"id":"1")", "EOF while parsing an object at line 1 column 19"},
    };
    for (const auto& [body, message] : cases) {
        auto drive = client();
        // A 200 reply with this body takes the place of the fake's real listing.
        fake.control("fault", {{"operation", "list"}, {"status", 200}, {"body", body}});
        const auto listed = list_google_drive_books(drive, token);
        ASSERT_FALSE(listed) << body;
        EXPECT_EQ(listed.error(), message) << body;
    }

    // Extra keys are ignored, at every level, and names other than books are dropped.
    auto drive = client();
    // Unknown keys are skipped at every depth, nested arrays included. B.txt is dropped because
    // only .qbk names count as books.
    fake.control("fault", {{"operation", "list"}, {"status", 200}, {"body",
        R"({"kind":"x","files":[{"mimeType":"a","id":"1","name":"A.qbk","parents":[{"deep":[1]}]},{"id":"2","name":"B.txt"}],"incompleteSearch":false})"}});
    const auto listed = list_google_drive_books(drive, token);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, "1");

    // An empty e-mail address is accepted as an empty string. Missing or mistyped user data fails
    // with the reader's text.
    const std::vector<std::pair<std::string, std::string>> about_cases {
        {R"({"user":{"emailAddress":""}})", ""},
        {R"({"user":{"emailAddress":"a@b.c","me":true}})", "a@b.c"},
        {R"({"kind":"drive#about"})", "missing field `user` at line 1 column 22"},
        {R"({"user":{}})", "missing field `emailAddress` at line 1 column 10"},
        {R"({"user":"a@b.c"})", "invalid type: string \"a@b.c\", expected struct DriveUser at line 1 column 15"},
    };
    for (const auto& [body, wanted] : about_cases) {
        fake.control("fault", {{"operation", "about"}, {"status", 200}, {"body", body}});
        const auto about = google_drive_about(drive, token);
        EXPECT_EQ(about ? about->email_address : about.error(), wanted) << body;
    }
}

TEST_F(DriveClient, SlowTruncatedAndOversizeRepliesGiveTheClientsText)
{
    auto drive = client();
    const std::string id = add_file("A-b1.qbk", std::string(100000, 'a'));

    // A 300 ms limit against a 3000 ms delay forces a timeout. The limit is raised again right
    // after this check, so later steps have 30 s.
    drive.set_timeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(0));
    fake.control("fault", {{"operation", "download"}, {"kind", "slow"}, {"ms", 3000}});
    const auto slow = download_google_drive_file(drive, token, id);
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().starts_with("Operation timed out after ")) << slow.error();
    drive.set_timeouts(std::chrono::milliseconds(30000), std::chrono::milliseconds(0));

    // The fake stops after 50000 of the file's 100000 bytes, and the client reports the remainder.
    fake.control("fault", {{"operation", "download"}, {"kind", "truncate"}});
    const auto truncated = download_google_drive_file(drive, token, id);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), "transfer closed with 50000 bytes remaining to read");

    // A listing of 16 MiB + 1 bytes (16777217) is over its limit. So is a download that declares 1
    // GiB + 1 bytes (1073741825).
    fake.control("fault", {{"operation", "list"}, {"kind", "oversize"}, {"bytes", (16 << 20) + 1}});
    EXPECT_EQ(list_google_drive_books(drive, token).error(), "Maximum file size exceeded");
    fake.control("fault", {{"operation", "download"}, {"kind", "oversize"}, {"bytes", (1ll << 30) + 1}, {"declare", true}});
    EXPECT_EQ(download_google_drive_file(drive, token, id).error(), "Maximum file size exceeded");

    // The client still works after each failure.
    const auto whole = download_google_drive_file(drive, token, id);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 100000u);
}

TEST(DriveClientTransport, NoServerGivesTheClientsTextAlone)
{
    // Nothing listens on port 9, so the connect fails at once and its text is passed through
    // unwrapped.
    GoogleServices services {"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9", "", "", true};
    auto drive = *HttpsClient::create(services, ClientKind::Upload);
    const auto listed = list_google_drive_books(drive, "token");
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().starts_with("Failed to connect to 127.0.0.1 port 9")) << listed.error();

    // Plain http is refused unless the services allow it.
    services.allow_plain_http = false;
    auto strict = *HttpsClient::create(services, ClientKind::Standard);
    const auto refused = delete_google_drive_file(strict, "token", "id");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("http"), std::string::npos) << refused.error();
}

} // namespace
} // namespace quorvel
