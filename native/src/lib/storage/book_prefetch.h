// Reading the library's book files ahead, while the window starts, so that
// the first load of the library finds them decrypted.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_dirs.h"
#include "base/read_ahead.h"
#include "base/result.h"
#include "storage/envelope.h"

namespace quorvel {

// A file changed this shortly before it was read is not kept: a later change
// within the file system's timestamp granularity could leave its identity as
// it was.
inline constexpr std::chrono::seconds kPrefetchSettleTime {2};

// Starts reading and decrypting the managed folder's book files on
// `read_ahead`, which hands them over by file name. Nothing is created or
// written: unless "storage.json" records the managed folder and that folder
// can be listed, nothing is read.
void start_book_prefetch(ReadAhead& read_ahead, const AppDirs& app,
    std::chrono::nanoseconds settle_time = kPrefetchSettleTime);

// Decrypts the named book files of `folder` on several threads, keeping the
// names' order. A name whose file still has the identity it had when it was
// read ahead gets what was read then. The device key is asked for at most
// once, however many books need it.
[[nodiscard]] std::vector<Result<std::string>> decrypt_books(const std::filesystem::path& folder,
    const std::vector<std::string>& names, FilesReadAhead files_read_ahead,
    const DeviceKeyReader& read_key = read_device_key);

} // namespace quorvel
