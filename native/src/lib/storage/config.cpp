#include "storage/config.h"

#include "base/files.h"
#include "base/text.h"
#include "storage/books.h"

namespace quorvel {

namespace {

// Copies every "*.qbk" regular file of `source` (or link to one) that
// `destination` lacks; pipes, devices and folders named like books are
// skipped. Files copied before a failure stay.
Status import_books(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    for (const auto& name : QV_TRY(book_file_names(source))) {
        const auto target = destination / name;
        if (path_exists(target) || !regular_file_exists(source / name))
            continue;
        QV_CHECK(copy_regular_file(source / name, target));
    }
    return {};
}

} // namespace

Result<std::filesystem::path> config_path(const AppDirs& app)
{
    const auto directory = QV_TRY(app.config_dir());
    QV_CHECK(make_directories(directory));
    return directory / kConfigFileName;
}

Result<Config> config(const AppDirs& app)
{
    const auto directory = QV_TRY(app.config_dir());
    const auto text = QV_TRY(read_file(directory / kConfigFileName));
    return parse_config(text);
}

Result<Config> ensure_managed_storage(const AppDirs& app)
{
    const auto data_directory = QV_TRY(app.data_dir());
    const auto managed_folder = data_directory / kManagedFolderName;
    QV_CHECK(make_directories(managed_folder));

    // A missing or unreadable record is simply replaced below.
    if (const auto current = config(app); current && !current->managed) {
        const std::filesystem::path external(current->folder);
        if (directory_exists(external))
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

} // namespace quorvel
