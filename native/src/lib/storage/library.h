// The bodies of the ten storage commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/app_dirs.h"
#include "base/files.h"
#include "base/read_ahead.h"
#include "base/result.h"
#include "storage/envelope.h"

namespace quorvel {

// The passphrase arguments are accepted and have no effect. A book whose file
// would be larger than `largest_file` is refused before anything is written,
// since no reader would take that file back.
[[nodiscard]] Status save_book(const AppDirs& app, const std::string& book_id, const std::string& book,
    const std::optional<std::string>& passphrase, std::size_t largest_file = kReadFileLimit);
// A book file that still has the identity it had when it was read ahead is
// not read again. Books that need the device key share one answer of
// `read_key`.
[[nodiscard]] Result<std::vector<std::string>> load_books(const AppDirs& app,
    const std::optional<std::string>& passphrase, FilesReadAhead files_read_ahead = {},
    const DeviceKeyReader& read_key = read_device_key);
[[nodiscard]] Status delete_book(const AppDirs& app, const std::string& book_id);
[[nodiscard]] Result<std::optional<std::string>> load_legacy_book(const AppDirs& app,
    const std::optional<std::string>& passphrase);
[[nodiscard]] Status delete_legacy_book(const AppDirs& app);

[[nodiscard]] bool storage_configured(const AppDirs& app);
[[nodiscard]] Result<std::string> storage_folder(const AppDirs& app);
[[nodiscard]] Result<bool> storage_sync_mode(const AppDirs& app);
[[nodiscard]] Status configure_storage(const AppDirs& app, const std::string& folder, bool sync);
[[nodiscard]] std::optional<std::string> choose_backup_folder();

} // namespace quorvel
