/*
 * Exposes the storage operations to the page as rows of a command table. Each runner reads its
 * named arguments with QV_TRY, so a missing or mistyped argument fails before any storage call. It
 * then calls the storage library on context.app and turns the answer into Json, null where nothing
 * comes back. The argument arrays below declare the same names and types that the runners read.
 */
#include "storage/commands.h"

#include <array>
#include <utility>

#include "storage/library.h"

namespace quorvel {

namespace {

// An empty optional becomes JSON null, so the page gets null rather than a string.
Json optional_json(std::optional<std::string> value)
{
    return value ? Json(std::move(*value)) : Json(nullptr);
}

Result<Json> run_save_book(const CommandArgs& args, const CommandContext& context)
{
    const auto book_id = QV_TRY(args.string("bookId"));
    const auto book = QV_TRY(args.string("book"));
    const auto passphrase = QV_TRY(args.optional_string("passphrase"));
    QV_CHECK(save_book(context.app, book_id, book, passphrase));
    return Json(nullptr);
}

Result<Json> run_load_books(const CommandArgs& args, const CommandContext& context)
{
    const auto passphrase = QV_TRY(args.optional_string("passphrase"));
    // What was read ahead at start-up serves this load only, whatever its outcome.
    auto files_read_ahead = context.read_ahead ? context.read_ahead->take() : FilesReadAhead {};
    auto books = QV_TRY(load_books(context.app, passphrase, std::move(files_read_ahead)));
    Json list = Json::array();
    // Each book text is moved into the array, keeping the order load_books returned.
    for (auto& book : books)
        list.push_back(std::move(book));
    return list;
}

Result<Json> run_delete_book(const CommandArgs& args, const CommandContext& context)
{
    const auto book_id = QV_TRY(args.string("bookId"));
    QV_CHECK(delete_book(context.app, book_id));
    return Json(nullptr);
}

Result<Json> run_load_legacy_book(const CommandArgs& args, const CommandContext& context)
{
    const auto passphrase = QV_TRY(args.optional_string("passphrase"));
    auto text = QV_TRY(load_legacy_book(context.app, passphrase));
    return optional_json(std::move(text));
}

Result<Json> run_delete_legacy_book(const CommandArgs&, const CommandContext& context)
{
    QV_CHECK(delete_legacy_book(context.app));
    return Json(nullptr);
}

Result<Json> run_storage_configured(const CommandArgs&, const CommandContext& context)
{
    return Json(storage_configured(context.app));
}

Result<Json> run_storage_folder(const CommandArgs&, const CommandContext& context)
{
    auto folder = QV_TRY(storage_folder(context.app));
    return Json(std::move(folder));
}

Result<Json> run_storage_sync_mode(const CommandArgs&, const CommandContext& context)
{
    const auto sync = QV_TRY(storage_sync_mode(context.app));
    return Json(sync);
}

Result<Json> run_configure_storage(const CommandArgs& args, const CommandContext& context)
{
    const auto folder = QV_TRY(args.string("folder"));
    const auto sync = QV_TRY(args.boolean("sync"));
    QV_CHECK(configure_storage(context.app, folder, sync));
    return Json(nullptr);
}

Result<Json> run_choose_backup_folder(const CommandArgs&, const CommandContext&)
{
    return optional_json(choose_backup_folder());
}

// These names and types must match what the runners read. An OptionalString argument such as
// "passphrase" may be left out.
constexpr CommandArgument kSaveBookArguments[] = {
    {"bookId", ArgumentType::String},
    {"book", ArgumentType::String},
    {"passphrase", ArgumentType::OptionalString},
};
constexpr CommandArgument kPassphraseArgument[] = {{"passphrase", ArgumentType::OptionalString}};
constexpr CommandArgument kBookIdArgument[] = {{"bookId", ArgumentType::String}};
constexpr CommandArgument kConfigureStorageArguments[] = {
    {"folder", ArgumentType::String},
    {"sync", ArgumentType::Boolean},
};

// load_books is the only Async row; every other row is Sync. Rows given no argument array take no
// arguments.
constexpr std::array kStorageCommands {
    CommandSpec {"save_book", CommandMode::Sync, run_save_book, kSaveBookArguments},
    CommandSpec {"load_books", CommandMode::Async, run_load_books, kPassphraseArgument},
    CommandSpec {"delete_book", CommandMode::Sync, run_delete_book, kBookIdArgument},
    CommandSpec {"load_legacy_book", CommandMode::Sync, run_load_legacy_book, kPassphraseArgument},
    CommandSpec {"delete_legacy_book", CommandMode::Sync, run_delete_legacy_book},
    CommandSpec {"storage_configured", CommandMode::Sync, run_storage_configured},
    CommandSpec {"storage_folder", CommandMode::Sync, run_storage_folder},
    CommandSpec {"storage_sync_mode", CommandMode::Sync, run_storage_sync_mode},
    CommandSpec {"configure_storage", CommandMode::Sync, run_configure_storage, kConfigureStorageArguments},
    CommandSpec {"choose_backup_folder", CommandMode::Sync, run_choose_backup_folder},
};

} // namespace

// A span over a static constexpr array, so it stays valid for the whole program.
std::span<const CommandSpec> storage_commands()
{
    return kStorageCommands;
}

} // namespace quorvel
