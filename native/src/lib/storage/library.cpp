#include "storage/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/dialogs.h"
#include "shell/os_error.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/files.h"
#include "storage/text.h"

namespace quorvel::storage {

namespace {

Status remove_if_present(const std::filesystem::path& path)
{
    if (!path_exists(path))
        return {};
    if (::unlink(path.c_str()) != 0)
        return failure(os_error_text(errno));
    return {};
}

} // namespace

Status save_book(const shell::AppHandle& app, const std::string& book_id, const std::string& book,
    const std::optional<std::string>&)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto bytes = encrypt_envelope_json(book);
    if (!bytes)
        return failure("Encryption failed");
    // The id is checked only once the record is sealed, as the file path is formed.
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    return atomic_write(path, *bytes);
}

Result<std::vector<std::string>> load_books(const shell::AppHandle& app, const std::optional<std::string>&)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const std::filesystem::path folder(storage.folder);
    std::vector<std::string> books;
    std::vector<std::string> unreadable;
    for (const auto& name : QV_TRY(book_file_names(folder))) {
        if (name == kLegacyBookFileName)
            continue;
        if (auto text = decrypt_book(folder / name))
            books.push_back(std::move(*text));
        else
            unreadable.push_back(lossy_utf8(name));
    }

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

Status delete_book(const shell::AppHandle& app, const std::string& book_id)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = QV_TRY(book_path(storage.folder, book_id));
    return remove_if_present(path);
}

Result<std::optional<std::string>> load_legacy_book(const shell::AppHandle& app, const std::optional<std::string>&)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    const auto path = std::filesystem::path(storage.folder) / kLegacyBookFileName;
    if (!path_exists(path))
        return std::optional<std::string>();
    auto text = QV_TRY(decrypt_book(path));
    return std::optional<std::string>(std::move(text));
}

Status delete_legacy_book(const shell::AppHandle& app)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    return remove_if_present(std::filesystem::path(storage.folder) / kLegacyBookFileName);
}

bool storage_configured(const shell::AppHandle& app)
{
    const auto storage = ensure_managed_storage(app);
    if (!storage)
        return false;
    struct stat status {};
    return ::stat(std::filesystem::path(storage->folder).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Result<std::string> storage_folder(const shell::AppHandle& app)
{
    auto storage = QV_TRY(ensure_managed_storage(app));
    return std::move(storage.folder);
}

Result<bool> storage_sync_mode(const shell::AppHandle& app)
{
    const auto storage = QV_TRY(ensure_managed_storage(app));
    return storage.sync;
}

Status configure_storage(const shell::AppHandle& app, const std::string& folder, bool sync)
{
    struct stat status {};
    if (folder.find('\0') != std::string::npos || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return failure("Choose a valid folder");
    const std::string record = serialize_config(Config {folder, false, sync});
    const auto path = QV_TRY(config_path(app));
    return atomic_write(path, record);
}

std::optional<std::string> choose_backup_folder()
{
    const auto chosen = shell::choose_folder();
    if (!chosen)
        return std::nullopt;
    return path_text(*chosen);
}

} // namespace quorvel::storage
