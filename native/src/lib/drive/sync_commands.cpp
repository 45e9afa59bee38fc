/*
 * Exposes Google Drive sync actions as a table of command specs. Each row gives a command's name,
 * whether it runs synchronously or asynchronously, its handler and its declared arguments.
 * Handlers read arguments through CommandArgs, call the sync state or engine functions, and return
 * Json. The two sync handlers run the blocking engine through run_drive_worker with an error
 * prefix that names the worker.
 */
#include "drive/sync_commands.h"

#include <array>

#include "drive/book_commands.h"
#include "drive/drive_task.h"
#include "drive/sync_engine.h"
#include "drive/sync_state.h"

namespace quorvel {

namespace {

// Gives the excluded book identifiers as a JSON array, in the saved state's order; with none, an
// empty array.
Result<Json> run_google_drive_excluded_books(const CommandArgs&, const CommandContext& context)
{
    Json books = Json::array();
    for (const auto& book_id : load_google_drive_sync_state(context.app).excluded_books)
        books.push_back(book_id);
    return books;
}

Result<Json> run_google_drive_auto_sync_enabled(const CommandArgs&, const CommandContext& context)
{
    return Json(load_google_drive_sync_state(context.app).auto_sync);
}

// The change set holds only auto_sync, so applying it leaves the rest of the saved state as it is.
// The reply is a default Json.
Result<Json> run_set_google_drive_auto_sync(const CommandArgs& args, const CommandContext& context)
{
    const bool enabled = QV_TRY(args.boolean("enabled"));
    SyncStateChanges changes;
    changes.set_auto_sync(enabled);
    QV_CHECK(apply_google_drive_sync_state_changes(context.app, changes));
    return Json();
}

Result<Json> run_sync_google_drive(const CommandArgs&, const CommandContext& context)
{
    // The lambda captures its own copy of app and takes book_id by move, so the worker does not
    // refer to context or args.
    const auto app = context.app;
    const auto result = QV_TRY(run_drive_worker<GoogleDriveSyncResult>("Google Drive sync worker failed: ",
        [app] { return sync_google_drive_blocking(app); }));
    return sync_result_value(result);
}

Result<Json> run_sync_google_drive_book(const CommandArgs& args, const CommandContext& context)
{
    auto book_id = QV_TRY(args.string("bookId"));
    const auto app = context.app;
    const auto result = QV_TRY(run_drive_worker<GoogleDriveSyncResult>("Google Drive book sync worker failed: ",
        [app, book_id = std::move(book_id)] { return sync_google_drive_book_blocking(app, book_id); }));
    return sync_result_value(result);
}

Result<Json> run_add_google_drive_book(const CommandArgs& args, const CommandContext& context)
{
    const auto book_id = QV_TRY(args.string("bookId"));
    QV_CHECK(add_google_drive_book(context.app, book_id));
    return Json();
}

Result<Json> run_remove_google_drive_book(const CommandArgs& args, const CommandContext& context)
{
    const auto book_id = QV_TRY(args.string("bookId"));
    // remove_google_drive_book's result becomes the reply value.
    return Json(QV_TRY(remove_google_drive_book(context.app, book_id)));
}

Result<Json> run_resolve_google_drive_conflict(const CommandArgs& args, const CommandContext& context)
{
    const auto book_id = QV_TRY(args.string("bookId"));
    const auto keep = QV_TRY(args.string("keep"));
    QV_CHECK(resolve_google_drive_conflict(context.app, book_id, keep));
    return Json();
}

// The argument names match the ones the handlers read: "enabled", "bookId" and "keep".
constexpr CommandArgument kEnabledArgument[] = { { "enabled", ArgumentType::Boolean } };
constexpr CommandArgument kBookIdArgument[] = { { "bookId", ArgumentType::String } };
constexpr CommandArgument kResolveArguments[] = {
    { "bookId", ArgumentType::String },
    { "keep", ArgumentType::String },
};

// Rows without arguments leave out the fourth field.
constexpr std::array kRows {
    CommandSpec { "google_drive_excluded_books", CommandMode::Sync, run_google_drive_excluded_books },
    CommandSpec { "google_drive_auto_sync_enabled", CommandMode::Sync, run_google_drive_auto_sync_enabled },
    CommandSpec { "set_google_drive_auto_sync", CommandMode::Sync, run_set_google_drive_auto_sync, kEnabledArgument },
    CommandSpec { "sync_google_drive", CommandMode::Async, run_sync_google_drive },
    CommandSpec { "sync_google_drive_book", CommandMode::Async, run_sync_google_drive_book, kBookIdArgument },
    CommandSpec { "add_google_drive_book", CommandMode::Async, run_add_google_drive_book, kBookIdArgument },
    CommandSpec { "remove_google_drive_book", CommandMode::Async, run_remove_google_drive_book, kBookIdArgument },
    CommandSpec { "resolve_google_drive_conflict", CommandMode::Async, run_resolve_google_drive_conflict, kResolveArguments },
};

} // namespace

// A span over the static table, valid for the whole run of the program.
std::span<const CommandSpec> sync_commands()
{
    return kRows;
}

} // namespace quorvel
