#include "storage/book_prefetch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/parallel.h"
#include "base/text.h"
#include "storage/books.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/records.h"

namespace quorvel {

namespace {

// A library load leaves half the cores to the window, which draws the loading
// overlay meanwhile: with every core decrypting, its frames stall.
unsigned decrypting_threads()
{
    return std::max(1u, parallel_threads() / 2);
}

// The managed folder, when "storage.json" records it.
std::optional<std::filesystem::path> recorded_managed_folder(const AppDirs& app)
{
    const auto data_directory = app.data_dir();
    const auto stored = config(app);
    if (!data_directory || !stored)
        return std::nullopt;
    const auto folder = *data_directory / kManagedFolderName;
    if (!stored->managed || stored->folder != path_text(folder))
        return std::nullopt;
    return folder;
}

std::chrono::nanoseconds changed_time(const FileIdentity& identity)
{
    return std::chrono::seconds(identity.changed_seconds) + std::chrono::nanoseconds(identity.changed_nanoseconds);
}

FilesReadAhead read_books_ahead(const AppDirs& app, std::chrono::nanoseconds settle_time)
{
    // Any change after this instant gets a later change time than a file
    // that had settled before it.
    const auto settled_before = std::chrono::system_clock::now().time_since_epoch() - settle_time;
    const auto folder = recorded_managed_folder(app);
    if (!folder)
        return {};
    auto listed = library_book_file_names(*folder);
    if (!listed)
        return {};
    auto& names = *listed;
    std::vector<std::optional<ReadAheadFile>> read(names.size());
    for_each_in_parallel(names.size(),
        [&](std::size_t index) { read[index] = decrypt_book_without_device_key(*folder / names[index]); },
        decrypting_threads());

    FilesReadAhead books;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (read[index] && changed_time(read[index]->identity) < settled_before)
            books.emplace(std::move(names[index]), std::move(*read[index]));
    }
    return books;
}

} // namespace

void start_book_prefetch(ReadAhead& read_ahead, const AppDirs& app, std::chrono::nanoseconds settle_time)
{
    read_ahead.start([app, settle_time] { return read_books_ahead(app, settle_time); });
}

std::vector<Result<std::string>> decrypt_books(const std::filesystem::path& folder,
    const std::vector<std::string>& names, FilesReadAhead files_read_ahead, const DeviceKeyReader& read_key)
{
    std::vector<Result<std::string>> texts(names.size(), failure(""));
    SharedDeviceKey device_key(read_key);
    // Each name is listed once, so each thread moves out a different entry.
    for_each_in_parallel(names.size(), [&](std::size_t index) {
        const auto path = folder / names[index];
        if (const auto found = files_read_ahead.find(names[index]); found != files_read_ahead.end()) {
            if (const auto current = file_identity(path); current && *current == found->second.identity) {
                texts[index] = std::move(found->second.text);
                return;
            }
        }
        texts[index] = decrypt_book(path, device_key);
    }, decrypting_threads());
    return texts;
}

} // namespace quorvel
