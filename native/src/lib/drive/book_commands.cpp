/*
 * Adds a book to Google Drive, removes it, and settles conflicts for it. Each public call checks
 * its input on the caller's thread, then hands a blocking body to a drive worker or task. The
 * blocking bodies build an HTTPS client and get an access token. They list the Drive's book files
 * and recognise a book by the identity read from its bytes, then record the outcome as sync state
 * changes.
 */
#include "drive/book_commands.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "base/files.h"
#include "drive/credentials.h"
#include "drive/drive_client.h"
#include "drive/drive_task.h"
#include "drive/https_client.h"
#include "drive/sync_engine.h"
#include "drive/sync_state.h"
#include "storage/books.h"
#include "storage/config.h"

namespace quorvel {

namespace {

// A client that cannot be built makes the worker's task fail, as a task that
// ended abnormally does.
HttpsClient client_or_fail(const GoogleServices& services)
{
    auto client = HttpsClient::create(services, ClientKind::Standard);
    if (!client)
        throw std::runtime_error(client.error());
    return std::move(*client);
}

// The line goes to standard error as well, where it was always written.
std::unexpected<std::string> deletion_failure(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return failure(text);
}

} // namespace

Status add_google_drive_book(const AppDirs& app, const std::string& book_id, const GoogleServices& services)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    // The book is read from managed storage, and its bytes must name the same id before anything
    // goes to the Drive.
    auto bytes = read_file(path);
    if (!bytes)
        return failure(kLocalBookNotFoundMessage);
    auto identity = QV_TRY(book_identity(*bytes));
    // A file whose content carries another id is refused, so the uploaded bytes and the recorded
    // sync state refer to the same book.
    if (identity.id != book_id)
        return failure(kLocalBookIdMismatchMessage);
    // The title and bytes are moved into the task, so the worker uploads exactly the bytes checked
    // here.
    return run_drive_worker<void>("Google Drive upload worker failed: ",
        [app, book_id, title = std::move(identity.title), bytes = std::move(*bytes), services]() -> Status {
            return upload_google_drive_book_blocking(app, book_id, title, bytes, services);
        });
}

Status upload_google_drive_book_blocking(const AppDirs& app, const std::string& book_id, const std::string& title,
    const std::string& bytes, const GoogleServices& services)
{
    auto client = HttpsClient::create(services, ClientKind::Upload);
    // This body asks for an Upload client, and a failure to build it is returned with its own
    // wording rather than thrown.
    if (!client)
        return failure("Could not start the Google Drive upload: " + client.error());
    const auto token = QV_TRY(google_access_token(*client, app));
    QV_CHECK(upload_google_drive_file(*client, token, google_drive_book_filename(title, book_id), bytes));
    // After the upload, the book is marked included and its base hash is set from the uploaded
    // bytes, both applied as one set of changes.
    SyncStateChanges changes;
    changes.include(book_id);
    changes.set_base_hash(book_id, content_hash(bytes));
    return apply_google_drive_sync_state_changes(app, changes);
}

Result<bool> remove_google_drive_book(const AppDirs& app, const std::string& book_id, const GoogleServices& services)
{
    // The id is checked before any state changes.
    if (!is_valid_book_id(book_id))
        return failure(kInvalidBookIdMessage);
    SyncStateChanges changes;
    // The local sync state changes first and stays changed whatever the Drive answers.
    changes.drop_base_hash(book_id);
    changes.exclude(book_id);
    QV_CHECK(apply_google_drive_sync_state_changes(app, changes));

    // A Drive that did not answer says nothing of the copies it holds: the
    // failure is the answer, so that the writer can remove the book again.
    const auto outcome = run_drive_task<bool>(
        [app, book_id, services]() -> Result<bool> { return delete_google_drive_book_blocking(app, book_id, services); });
    // The outer failure comes from the task, the inner one from the deletion body; both are
    // written out and returned.
    if (!outcome)
        return deletion_failure("Google Drive deletion worker failed: " + outcome.error());
    if (!*outcome)
        return deletion_failure("Google Drive deletion could not be completed: " + outcome->error());
    // True when at least one copy on the Drive was deleted, false when none matched.
    return **outcome;
}

Result<bool> delete_google_drive_book_blocking(const AppDirs& app, const std::string& book_id,
    const GoogleServices& services)
{
    // A sync that read the state before the book was excluded may still
    // upload it; its copies are looked for once such syncs have ended.
    wait_for_running_syncs(book_id);
    auto client = client_or_fail(services);
    const auto token = QV_TRY(google_access_token(client, app));
    bool deleted = false;
    // Each Drive book file is downloaded and recognised by its content, not its name, and each
    // matching copy is deleted. A failed listing, download or deletion ends the deletion, and
    // copies already deleted stay deleted.
    for (const auto& file : QV_TRY(list_google_drive_books(client, token))) {
        const auto bytes = QV_TRY(download_google_drive_file(client, token, file.id));
        const auto identity = book_identity(bytes);
        if (!identity || identity->id != book_id)
            continue;
        QV_CHECK(delete_google_drive_file(client, token, file.id));
        deleted = true;
    }
    return deleted;
}

Status resolve_google_drive_conflict(const AppDirs& app, const std::string& book_id, const std::string& keep,
    const GoogleServices& services)
{
    std::optional<ConflictChoice> choice;
    // Any text other than exactly "local" or "remote" is refused before a worker starts.
    if (keep == "local")
        choice = ConflictChoice::Local;
    else if (keep == "remote")
        choice = ConflictChoice::Remote;
    else
        return failure(kInvalidConflictChoiceMessage);
    return run_drive_worker<void>("Google Drive conflict worker failed: ",
        [app, book_id, choice = *choice, services]() -> Status {
            return resolve_google_drive_conflict_blocking(app, book_id, choice, services);
        });
}

Status resolve_google_drive_conflict_blocking(const AppDirs& app, const std::string& book_id, ConflictChoice choice,
    const GoogleServices& services)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    const auto local_bytes = read_file(path);
    if (!local_bytes)
        return failure(kLocalBookNotFoundMessage);
    auto client = client_or_fail(services);
    const auto token = QV_TRY(google_access_token(client, app));

    std::optional<DriveFile> copy;
    std::string remote_bytes;
    // Unlike deletion, a file that fails to download is skipped here, and only the first matching
    // copy is used.
    for (const auto& file : QV_TRY(list_google_drive_books(client, token))) {
        auto bytes = download_google_drive_file(client, token, file.id);
        if (!bytes)
            continue;
        const auto identity = book_identity(*bytes);
        if (identity && identity->id == book_id) {
            copy = file;
            remote_bytes = std::move(*bytes);
            break;
        }
    }
    if (!copy)
        return failure(kDriveVersionNotFoundMessage);

    SyncStateChanges changes;
    if (choice == ConflictChoice::Local) {
        // The Drive copy is deleted before the local bytes are uploaded under a name built from
        // their own title. The base hash is set only after both succeed.
        QV_CHECK(delete_google_drive_file(client, token, copy->id));
        const auto identity = QV_TRY(book_identity(*local_bytes));
        QV_CHECK(upload_google_drive_file(client, token, google_drive_book_filename(identity.title, book_id), *local_bytes));
        changes.set_base_hash(book_id, content_hash(*local_bytes));
    } else {
        // Keeping the remote version overwrites the local file, and the base hash then matches the
        // downloaded bytes.
        QV_CHECK(atomic_write(path, remote_bytes));
        changes.set_base_hash(book_id, content_hash(remote_bytes));
    }
    // Only the base hash changes here; inclusion is left as it was.
    return apply_google_drive_sync_state_changes(app, changes);
}

} // namespace quorvel
