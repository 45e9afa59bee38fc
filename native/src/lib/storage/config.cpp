#include "storage/config.h"

#include <sys/stat.h>

#include <cerrno>

#include "shell/os_error.h"
#include "storage/files.h"
#include "storage/text.h"

namespace quorvel::storage {

namespace {

bool is_existing_directory(const std::filesystem::path& path)
{
    // A name with a NUL byte in it cannot name anything.
    if (path.native().find('\0') != std::string::npos)
        return false;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Copies every "*.qbk" entry of `source` that `destination` lacks. Files
// copied before a failure stay.
Status import_books(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    for (const auto& name : QV_TRY(book_file_names(source))) {
        const auto target = destination / name;
        if (path_exists(target))
            continue;
        QV_CHECK(copy_regular_file(source / name, target));
    }
    return {};
}

} // namespace

Status make_directories(const std::filesystem::path& path)
{
    if (path.empty())
        return failure(os_error_text(ENOENT));
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error = errno;
    if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        QV_CHECK(make_directories(path.parent_path()));
        if (::mkdir(path.c_str(), 0777) == 0)
            return {};
        error = errno;
    }
    if (is_existing_directory(path))
        return {};
    return failure(os_error_text(error));
}

Result<std::filesystem::path> config_path(const shell::AppHandle& app)
{
    const auto directory = QV_TRY(app.config_dir());
    QV_CHECK(make_directories(directory));
    return directory / kConfigFileName;
}

Result<Config> config(const shell::AppHandle& app)
{
    const auto path = QV_TRY(config_path(app));
    const auto text = QV_TRY(read_file(path));
    return parse_config(text);
}

Result<Config> ensure_managed_storage(const shell::AppHandle& app)
{
    const auto data_directory = QV_TRY(app.data_dir());
    const auto managed_folder = data_directory / kManagedFolderName;
    QV_CHECK(make_directories(managed_folder));

    // A missing or unreadable record is simply replaced below.
    if (const auto current = config(app); current && !current->managed) {
        const std::filesystem::path external(current->folder);
        if (is_existing_directory(external))
            QV_CHECK(import_books(external, managed_folder));
    }

    Config managed;
    managed.folder = path_text(managed_folder);
    managed.managed = true;
    managed.sync = false;
    const auto path = QV_TRY(config_path(app));
    QV_CHECK(atomic_write(path, serialize_config(managed)));
    return managed;
}

} // namespace quorvel::storage
