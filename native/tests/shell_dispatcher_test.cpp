/*
 * Tests dispatch_command against small command tables. A row names a command, says whether it runs
 * synchronously or asynchronously, and gives its body and declared arguments. A request carries a
 * name, JSON arguments, a callback and optionally a read-ahead store, and its answer reaches a
 * ReplyChannel. The tests check exact name matching, argument refusals that come before any body
 * runs, inline answers for sync rows, concurrent off-thread runs for async rows, close_after_save
 * from the real shell table, and the read-ahead hand-off.
 */
#include "shell/commands.h"
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {

// Collects the answers of requests, from whichever thread they arrive.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Result<Json>> results;

    // Every channel appends under the same mutex and wakes waiters, so sync answers from the test
    // thread and async ones from other threads land in one list.
    ReplyChannel channel()
    {
        return [this](Result<Json> result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            changed.notify_all();
        };
    }

    void wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // Waits up to ten seconds for at least count answers. On timeout the assertion fails and
        // returns from this helper only; the calling test goes on.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() >= count; }));
    }
};

// Counts body runs across tests. Each test that checks it resets it first, so a nonzero count
// shows that a body ran.
int body_runs = 0;

Result<Json> echo_book(const CommandArgs& args, const CommandContext&)
{
    auto book_id = QV_TRY(args.string("bookId"));
    auto book = QV_TRY(args.string("book"));
    auto passphrase = QV_TRY(args.optional_string("passphrase"));
    ++body_runs;
    // An absent passphrase comes back as JSON null, which the sync test expects.
    return Json { { "bookId", book_id }, { "book", book }, { "passphrase", passphrase ? Json(*passphrase) : Json() } };
}

Result<Json> set_flag(const CommandArgs& args, const CommandContext&)
{
    auto enabled = QV_TRY(args.boolean("enabled"));
    ++body_runs;
    return Json(enabled);
}

Result<Json> failing(const CommandArgs&, const CommandContext&)
{
    return failure("Invalid book id");
}

// Two of these must be in flight together: each waits until both have started.
std::atomic<int> slow_started = 0;
// Each call bumps the shared counter, then polls every 10 ms for up to 500 rounds, about five
// seconds, until both calls have started. If the two ran one after the other, the first would give
// up and fail.
Result<Json> slow(const CommandArgs& args, const CommandContext&)
{
    auto title = QV_TRY(args.string("title"));
    ++slow_started;
    for (int i = 0; i < 500 && slow_started < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (slow_started < 2)
        return failure("the other request never started");
    return Json(title);
}

// These declarations are what the dispatcher checks the request's arguments against before the
// body runs.
constexpr CommandArgument kBookArguments[] = {
    { "bookId", ArgumentType::String },
    { "book", ArgumentType::String },
    { "passphrase", ArgumentType::OptionalString },
};
constexpr CommandArgument kFlagArgument[] = { { "enabled", ArgumentType::Boolean } };
constexpr CommandArgument kTitleArgument[] = { { "title", ArgumentType::String } };

// delete_book declares no arguments and always fails in its body; save_compiled_export is the only
// async row.
constexpr CommandSpec kTable[] = {
    { "save_book", CommandMode::Sync, echo_book, kBookArguments },
    { "set_google_drive_auto_sync", CommandMode::Sync, set_flag, kFlagArgument },
    { "delete_book", CommandMode::Sync, failing },
    { "save_compiled_export", CommandMode::Async, slow, kTitleArgument },
};

} // namespace

TEST(Dispatcher, RefusesNamesOutsideTheTableExactly)
{
    Answers answers;
    // Names that differ in case or whitespace, and the empty name, are not found. dispatch_command
    // then returns false and sends no answer.
    for (const char* name : { "Save_book", "save_book ", " save_book", "SAVE_BOOK", "" })
        EXPECT_FALSE(dispatch_command(kTable, { name, Json::object(), {} }, answers.channel())) << name;
    EXPECT_TRUE(answers.results.empty());
    EXPECT_EQ(command_not_found_message("Save_book"), "Command `Save_book` not found");
}

TEST(Dispatcher, RefusesArgumentsBeforeTheBodyRuns)
{
    struct Case {
        const char* command;
        Json args;
        const char* expected;
    };
    // Each type error names the JSON kind found and the one expected. An integer for an optional
    // string is refused, and null arguments count as every argument missing.
    const Case cases[] = {
        { "save_book", Json::object(), "Command `save_book`: missing required argument `bookId`" },
        { "save_book", { { "bookId", "b" }, { "book", "{}" }, { "passphrase", 5 } },
            "Command `save_book`: invalid argument `passphrase`: invalid type: integer `5`, expected a string or null" },
        { "save_book", { { "bookId", nullptr }, { "book", "{}" } },
            "Command `save_book`: invalid argument `bookId`: invalid type: null, expected a string" },
        { "save_book", { { "bookId", "b" }, { "book", Json::array() } },
            "Command `save_book`: invalid argument `book`: invalid type: sequence, expected a string" },
        { "set_google_drive_auto_sync", { { "enabled", "true" } },
            "Command `set_google_drive_auto_sync`: invalid argument `enabled`: invalid type: string \"true\", expected a boolean" },
        { "set_google_drive_auto_sync", { { "enabled", 1 } },
            "Command `set_google_drive_auto_sync`: invalid argument `enabled`: invalid type: integer `1`, expected a boolean" },
        { "set_google_drive_auto_sync", Json(), "Command `set_google_drive_auto_sync`: missing required argument `enabled`" },
    };
    body_runs = 0;
    for (const auto& test : cases) {
        Answers answers;
        // A known name returns true even when its arguments are refused; the refusal arrives as
        // the one answer.
        ASSERT_TRUE(dispatch_command(kTable, { test.command, test.args, {} }, answers.channel()));
        ASSERT_EQ(answers.results.size(), 1u);
        ASSERT_FALSE(answers.results[0]);
        EXPECT_EQ(answers.results[0].error(), test.expected);
    }
    EXPECT_EQ(body_runs, 0);
}

namespace {

// Reads `bookId` as a string, whatever its row declares.
Result<Json> read_book_id(const CommandArgs& args, const CommandContext&)
{
    auto book_id = QV_TRY(args.string("bookId"));
    ++body_runs;
    return Json(book_id);
}

constexpr CommandArgument kBookIdAsFlag[] = { { "bookId", ArgumentType::Boolean } };

// Both rows read bookId as a string: delete_book declares nothing, and add_google_drive_book
// declares it Boolean. The request's true fits the Boolean row, yet both are refused with the same
// message, so a read of another type than declared counts as undeclared.
constexpr CommandSpec kUndeclaredTable[] = {
    { "delete_book", CommandMode::Sync, read_book_id },
    { "add_google_drive_book", CommandMode::Sync, read_book_id, kBookIdAsFlag },
};

} // namespace

// A row reads only what it declares, so the declarations are what the table
// tells of its arguments.
TEST(Dispatcher, RefusesAnArgumentTheRowDoesNotDeclare)
{
    body_runs = 0;
    for (const auto& row : kUndeclaredTable) {
        Answers answers;
        ASSERT_TRUE(dispatch_command(kUndeclaredTable, { std::string(row.name), { { "bookId", true } }, {} }, answers.channel()));
        ASSERT_EQ(answers.results.size(), 1u);
        ASSERT_FALSE(answers.results[0]);
        EXPECT_EQ(answers.results[0].error(),
            "Command `" + std::string(row.name) + "` reads the argument `bookId` that its row does not declare");
    }
    EXPECT_EQ(body_runs, 0);
}

TEST(Dispatcher, RunsSynchronousBodiesInlineWithDecodedArguments)
{
    Answers answers;
    body_runs = 0;
    // The extra argument is undeclared yet the call succeeds, so extra arguments in a request are
    // ignored.
    ASSERT_TRUE(dispatch_command(kTable, { "save_book", { { "bookId", "book-1" }, { "book", "{\"x\":1}" }, { "extra", 3 } }, {} },
        answers.channel()));
    ASSERT_TRUE(dispatch_command(kTable, { "set_google_drive_auto_sync", { { "enabled", true } }, {} }, answers.channel()));
    ASSERT_TRUE(dispatch_command(kTable, { "delete_book", Json::object(), {} }, answers.channel()));
    ASSERT_EQ(answers.results.size(), 3u); // answered before dispatch returned
    EXPECT_EQ(answers.results[0].value(), (Json { { "bookId", "book-1" }, { "book", "{\"x\":1}" }, { "passphrase", nullptr } }));
    EXPECT_EQ(answers.results[1].value(), Json(true));
    EXPECT_EQ(answers.results[2].error(), "Invalid book id");
    // Two bodies ran; delete_book's failure comes from its body, which does not bump the counter.
    EXPECT_EQ(body_runs, 2);
}

TEST(Dispatcher, RunsAsynchronousBodiesOffTheCallingThreadAndTogether)
{
    Answers answers;
    slow_started = 0;
    ASSERT_TRUE(dispatch_command(kTable, { "save_compiled_export", { { "title", "one" } }, {} }, answers.channel()));
    // Both dispatches return before their bodies finish; slow succeeds only if the two run at the
    // same time.
    ASSERT_TRUE(dispatch_command(kTable, { "save_compiled_export", { { "title", "two" } }, {} }, answers.channel()));
    answers.wait_for(2);
    std::vector<std::string> titles;
    for (auto& result : answers.results) {
        ASSERT_TRUE(result) << result.error();
        titles.push_back(result->get<std::string>());
    }
    // Async answers may arrive in either order, so the titles are sorted before comparing.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string> { "one", "two" }));
}

TEST(Dispatcher, CloseAfterSaveIgnoresArgumentsAndReportsAFailedPost)
{
    // Runs once with a callback that succeeds and once with one that fails.
    for (const bool posted : { true, false }) {
        Answers answers;
        int calls = 0;
        // The third request field is the callback close_after_save calls. The unused argument
        // checks that this command ignores arguments.
        CommandRequest request { "close_after_save", { { "unused", 1 } }, [&]() -> Status {
                                    ++calls;
                                    if (posted)
                                        return {};
                                    return failure("The event loop is no longer running");
                                } };
        ASSERT_TRUE(dispatch_command(shell_commands(), std::move(request), answers.channel()));
        ASSERT_EQ(answers.results.size(), 1u);
        // The callback runs exactly once in both runs, and its failure text becomes the answer.
        EXPECT_EQ(calls, 1);
        if (posted)
            EXPECT_EQ(answers.results[0].value(), Json(nullptr));
        else
            EXPECT_EQ(answers.results[0].error(), "The event loop is no longer running");
    }
}

namespace {

// Answers with the names of the files read ahead it was handed, or null.
Result<Json> take_read_ahead(const CommandArgs&, const CommandContext& context)
{
    // A request without a read-ahead store answers null, as the third dispatch shows.
    if (!context.read_ahead)
        return Json(nullptr);
    Json names = Json::array();
    // The second request gets an empty list, so take hands the files over once and leaves the
    // store empty.
    for (const auto& [name, file] : context.read_ahead->take())
        names.push_back(name);
    return names;
}

constexpr CommandSpec kReadAheadTable[] = {
    { "load_books", CommandMode::Async, take_read_ahead },
};

} // namespace

TEST(Dispatcher, HandsTheBodyTheFilesReadAheadOfTheRequest)
{
    ReadAhead read_ahead;
    // The reader supplies a single file named book-1.qbk.
    read_ahead.start([] {
        FilesReadAhead files;
        files.emplace("book-1.qbk", ReadAheadFile { {}, std::string("text") });
        return files;
    });
    Answers answers;
    ASSERT_TRUE(dispatch_command(kReadAheadTable, { "load_books", Json::object(), {}, &read_ahead }, answers.channel()));
    // Waiting after each request keeps the takes in order, since load_books runs asynchronously.
    answers.wait_for(1);
    ASSERT_TRUE(dispatch_command(kReadAheadTable, { "load_books", Json::object(), {}, &read_ahead }, answers.channel()));
    answers.wait_for(2);
    ASSERT_TRUE(dispatch_command(kReadAheadTable, { "load_books", Json::object(), {} }, answers.channel()));
    answers.wait_for(3);
    // The first request took the file, the second found nothing left, and the third had no store.
    EXPECT_EQ(answers.results[0].value(), (Json { "book-1.qbk" }));
    EXPECT_EQ(answers.results[1].value(), Json::array());
    EXPECT_EQ(answers.results[2].value(), Json(nullptr));
}
