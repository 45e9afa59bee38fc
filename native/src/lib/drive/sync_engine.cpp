#include "drive/sync_engine.h"

#include <future>
#include <map>

#include "base/files.h"
#include "drive/credentials.h"
#include "drive/drive_client.h"
#include "drive/https_client.h"
#include "drive/sync_state.h"
#include "storage/book_lock.h"
#include "storage/books.h"
#include "storage/config.h"

namespace quorvel {

namespace {

struct RemoteBook {
    std::string name;
    std::string file_id;
    std::string bytes;
};

// One sync's connection: its client and its access token.
struct DriveSession {
    const AppDirs& app;
    HttpsClient client;
    std::string token;

    Status upload(const std::string& title, const std::string& book_id, const std::string& bytes)
    {
        return upload_replacing(nullptr, title, book_id, bytes);
    }

    // The Drive name always follows the local title: a copy listed under
    // another name is deleted before the upload, so that the book is never
    // stored under two names.
    Status upload_over(const RemoteBook& remote, const std::string& title, const std::string& book_id,
        const std::string& bytes)
    {
        return upload_replacing(&remote, title, book_id, bytes);
    }

private:
    // A book removed from Drive backup since the sync read the state is not
    // uploaded again (nor its base hash recorded); the remove deletes what
    // Drive holds of it once the sync has ended.
    Status upload_replacing(const RemoteBook* remote, const std::string& title, const std::string& book_id,
        const std::string& bytes)
    {
        if (google_drive_book_excluded(app, book_id))
            return {};
        const auto name = google_drive_book_filename(title, book_id);
        if (remote && remote->name != name)
            QV_CHECK(delete_google_drive_file(client, token, remote->file_id));
        return upload_google_drive_file(client, token, name, bytes);
    }
};

Result<DriveSession> connect(const AppDirs& app, const GoogleServices& services)
{
    auto client = QV_TRY(HttpsClient::create(services, ClientKind::Standard));
    auto token = QV_TRY(google_access_token(client, app));
    return DriveSession { app, std::move(client), std::move(token) };
}

// Writes the Drive copy to the book's own file, unless another book's file
// lies there or the page saved something there since the sync read it; then
// the next sync decides again.
Result<bool> write_downloaded_copy(const std::filesystem::path& path, const ReplaceableFile& file,
    const std::string& bytes)
{
    if (!file.allowed)
        return false;
    return replace_book_file_if_unchanged(path, file.expected, bytes);
}

} // namespace

Result<GoogleDriveSyncResult> sync_google_drive_blocking(const AppDirs& app, const GoogleServices& services)
{
    const RunningSync running;
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const std::filesystem::path folder(storage.folder);
    // The local books are read and identified while the token and the
    // listing are asked for; the outcome is taken where it was always looked
    // at, so failures keep their order.
    auto reading = std::async(std::launch::async, [&folder] { return read_local_library(folder); });
    auto drive = QV_TRY(connect(app, services));
    const auto listing = QV_TRY(list_google_drive_books(drive.client, drive.token));
    const auto local = QV_TRY(reading.get());

    std::map<std::string, RemoteBook> remote;
    for (const auto& file : listing) {
        auto bytes = QV_TRY(download_google_drive_file(drive.client, drive.token, file.id));
        const std::string* known = local.book_id_of(bytes);
        std::string book_id = known ? *known : QV_TRY(book_identity(bytes)).id;
        if (remote.contains(book_id))
            return failure(kDuplicateBooksMessage);
        remote.emplace(std::move(book_id), RemoteBook { file.name, file.id, std::move(bytes) });
    }

    const auto state = load_google_drive_sync_state(app);
    GoogleDriveSyncResult result;
    SyncStateChanges changes;

    for (const auto& book_id : sync_book_ids(local.books, remote)) {
        const auto local_book = local.books.find(book_id);
        const auto remote_book = remote.find(book_id);
        const auto base = state.files.find(book_id);
        const std::string* local_bytes = local_book != local.books.end() ? &local.bytes_of(book_id) : nullptr;
        const std::string* local_hash = local_book != local.books.end() ? &local.hash_of(book_id) : nullptr;
        const std::string* remote_bytes = remote_book != remote.end() ? &remote_book->second.bytes : nullptr;
        const auto decision = decide_sync_row(state.excluded_books.contains(book_id), local_bytes, remote_bytes,
            base != state.files.end() ? &base->second : nullptr, local_hash);

        switch (decision.row) {
        case SyncRow::Excluded:
            break;
        case SyncRow::OnlyLocal:
            QV_CHECK(drive.upload(local_book->second.title, book_id, *local_bytes));
            changes.set_synced_base_hash(book_id, *local_hash);
            break;
        case SyncRow::OnlyInDrive:
        case SyncRow::ChangedInDrive: {
            const auto path = QV_TRY(book_path(folder, book_id));
            const auto file = local.replaceable(path.filename().string(), book_id);
            if (QV_TRY(write_downloaded_copy(path, file, *remote_bytes))) {
                changes.set_synced_base_hash(book_id, decision.remote_hash.value_or(content_hash(*remote_bytes)));
                ++result.downloaded;
            }
            break;
        }
        case SyncRow::Identical:
            if (remote_book->second.name != google_drive_book_filename(local_book->second.title, book_id))
                QV_CHECK(drive.upload_over(remote_book->second, local_book->second.title, book_id, *local_bytes));
            changes.set_synced_base_hash(book_id, *local_hash);
            break;
        case SyncRow::ChangedHere:
            QV_CHECK(drive.upload_over(remote_book->second, local_book->second.title, book_id, *local_bytes));
            changes.set_synced_base_hash(book_id, *decision.local_hash);
            break;
        case SyncRow::Conflict:
            result.conflicts.push_back({ book_id, local_book->second.title });
            break;
        }
    }

    QV_CHECK(apply_google_drive_sync_state_changes(app, changes));
    return result;
}

Result<GoogleDriveSyncResult> sync_google_drive_book_blocking(const AppDirs& app, const std::string& book_id,
    const GoogleServices& services)
{
    if (!is_valid_book_id(book_id))
        return failure(kInvalidBookIdMessage);
    const RunningSync running(book_id);
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    const auto local_bytes = read_file(path);
    if (!local_bytes)
        return failure(kLocalBookNotFoundMessage);
    const auto identity = QV_TRY(book_identity(*local_bytes));
    if (identity.id != book_id)
        return failure(kLocalBookIdMismatchMessage);
    const auto state = load_google_drive_sync_state(app);
    if (state.excluded_books.contains(book_id))
        return failure(kBookExcludedMessage);

    auto drive = QV_TRY(connect(app, services));
    std::optional<RemoteBook> remote;
    for (const auto& file : QV_TRY(list_google_drive_books(drive.client, drive.token))) {
        auto bytes = QV_TRY(download_google_drive_file(drive.client, drive.token, file.id));
        // A copy equal to the local file is this book; it needs no second decryption.
        if (bytes != *local_bytes) {
            const auto copy = book_identity(bytes);
            if (!copy || copy->id != book_id)
                continue;
        }
        if (remote)
            return failure(kDuplicateBookMessage);
        remote = RemoteBook { file.name, file.id, std::move(bytes) };
    }

    GoogleDriveSyncResult result;
    SyncStateChanges changes;
    const auto base = state.files.find(book_id);
    const auto decision = decide_sync_row(false, &*local_bytes, remote ? &remote->bytes : nullptr,
        base != state.files.end() ? &base->second : nullptr);
    switch (decision.row) {
    case SyncRow::Excluded:
    case SyncRow::OnlyInDrive:
        break; // neither can happen: the book is not excluded and its file was read
    case SyncRow::OnlyLocal:
        QV_CHECK(drive.upload(identity.title, book_id, *local_bytes));
        changes.set_synced_base_hash(book_id, content_hash(*local_bytes));
        break;
    case SyncRow::Identical:
        if (remote->name != google_drive_book_filename(identity.title, book_id))
            QV_CHECK(drive.upload_over(*remote, identity.title, book_id, *local_bytes));
        changes.set_synced_base_hash(book_id, content_hash(*local_bytes));
        break;
    case SyncRow::ChangedInDrive:
        if (QV_TRY(write_downloaded_copy(path, { true, std::string_view(*local_bytes) }, remote->bytes))) {
            changes.set_synced_base_hash(book_id, content_hash(remote->bytes));
            ++result.downloaded;
        }
        break;
    case SyncRow::ChangedHere:
        QV_CHECK(drive.upload_over(*remote, identity.title, book_id, *local_bytes));
        changes.set_synced_base_hash(book_id, *decision.local_hash);
        break;
    case SyncRow::Conflict:
        result.conflicts.push_back({ book_id, identity.title });
        break;
    }

    QV_CHECK(apply_google_drive_sync_state_changes(app, changes));
    return result;
}

} // namespace quorvel
