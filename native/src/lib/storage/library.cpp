/*
 * Implements the storage commands over the managed storage folder: saving, loading and deleting
 * book files, the legacy single-book file, and the storage configuration. Each command first
 * resolves the folder through ensure_managed_storage, and most stop at its failure through QV_TRY.
 * Saving and deleting a book file hold the guard returned by lock_book_files while the file is
 * touched. Saves and configuration go through atomic_write.
 */
#include "storage/library.h"

#include "base/dialogs.h"
#include "base/files.h"
#include "base/text.h"
#include "storage/book_lock.h"
#include "storage/book_prefetch.h"
#include "storage/books.h"
#include "storage/config.h"
#include "storage/envelope.h"

#include <vector>

namespace quorvel {

namespace {

// "1 GiB" for the readers' own limit, the byte count for any other.
std::string size_text(std::size_t bytes)
{
    constexpr std::size_t kGibibyte = std::size_t {1} << 30;
    // 1 << 30 gives "1 GiB" and 2 << 30 gives "2 GiB", while 1000 gives "1000 bytes".
    if (bytes % kGibibyte == 0)
        return std::to_string(bytes / kGibibyte) + " GiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

Status save_book(const AppDirs& app, const std::string& book_id, const std::string& book,
    const std::optional<std::string>&, std::size_t largest_file)
{
    // Every reader refuses a file over its limit: such a save would seem to
    // succeed and the book would never load again.
    if (envelope_json_size(book.size()) > largest_file) {
        // The check uses only the plain text's length. It runs before storage is resolved and
        // before anything is encrypted, so a refused book costs no encryption.
        return failure("The book is too large to save: its file would be over " + size_text(largest_file)
            + ", more than the library can read back");
    }
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto bytes = encrypt_envelope_json(book);
    if (!bytes)
        return failure("Encryption failed");
    // The id is checked only once the record is sealed, as the file path is formed.
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    // The guard is a local, held until atomic_write returns, so the rename happens under it. It is
    // taken after sealing, so encryption runs without holding it.
    const auto lock = lock_book_files();
    return atomic_write(path, *bytes);
}

Result<std::vector<std::string>> load_books(const AppDirs& app, const std::optional<std::string>&,
    FilesReadAhead files_read_ahead, const DeviceKeyReader& read_key)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const std::filesystem::path folder(storage.folder);
    const auto names = QV_TRY(library_book_file_names(folder));
    // Decrypted on several threads; the answer keeps the listing's order.
    auto texts = decrypt_books(folder, names, std::move(files_read_ahead), read_key);
    // Each listed name ends up in exactly one list: its text goes to books, or its name, passed
    // through lossy_utf8, goes to unreadable. The index pairs texts with names because both follow
    // the listing's order.
    std::vector<std::string> books;
    std::vector<std::string> unreadable;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (texts[index])
            books.push_back(std::move(*texts[index]));
        else
            unreadable.push_back(lossy_utf8(names[index]));
    }

    // Unreadable files are reported only when no book could be read. If any book opened, the rest
    // are left out with no message. An empty folder gives an empty list, not an error. For "a.qbk"
    // and "b.qbk" the message ends "a.qbk, b.qbk".
    if (books.empty() && !unreadable.empty()) {
        std::string message = "No readable books were found. Unavailable legacy backup: ";
        for (std::size_t index = 0; index < unreadable.size(); ++index) {
            if (index > 0)
                message += ", ";
            message += unreadable[index];
        }
        return failure(std::move(message));
    }
    return books;
}

Status delete_book(const AppDirs& app, const std::string& book_id)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    // The guard is held while the file is removed, as in save_book. An invalid id fails before the
    // lock is taken.
    const auto lock = lock_book_files();
    return remove_file_if_present(path);
}

Result<std::optional<std::string>> load_legacy_book(const AppDirs& app, const std::optional<std::string>&)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = std::filesystem::path(storage.folder) / kLegacyBookFileName;
    // A missing legacy file is an empty optional, not an error. A file that exists but cannot be
    // opened is a failure.
    if (!path_exists(path))
        return std::optional<std::string>();
    auto text = QV_TRY(decrypt_book(path));
    return std::optional<std::string>(std::move(text));
}

Status delete_legacy_book(const AppDirs& app)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    return remove_file_if_present(std::filesystem::path(storage.folder) / kLegacyBookFileName);
}

bool storage_configured(const AppDirs& app)
{
    const auto storage = ensure_managed_storage(app);
    // A storage that resolves but whose folder no longer exists counts as not configured.
    return storage && directory_exists(storage->folder);
}

Result<std::string> storage_folder(const AppDirs& app)
{
    auto storage = QV_TRY(ensure_managed_storage(app));
    return std::move(storage.folder);
}

Result<bool> storage_sync_mode(const AppDirs& app)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    return storage.sync;
}

Status configure_storage(const AppDirs& app, const std::string& folder, bool sync)
{
    if (!directory_exists(folder))
        return failure("Choose a valid folder");
    // The folder must exist when chosen. The record always has managed set to false and replaces
    // the config file atomically.
    const std::string record = serialize_config(Config {folder, false, sync});
    const auto path = QV_TRY(config_path(app));
    return atomic_write(path, record);
}

std::optional<std::string> choose_backup_folder()
{
    const auto chosen = choose_folder();
    if (!chosen)
        return std::nullopt;
    return path_text(*chosen);
}

} // namespace quorvel
