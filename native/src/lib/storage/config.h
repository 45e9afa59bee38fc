// "storage.json" and the managed books folder.
#pragma once

#include <filesystem>

#include "base/app_dirs.h"
#include "base/result.h"
#include "storage/records.h"

namespace quorvel {

inline constexpr const char* kConfigFileName = "storage.json";
inline constexpr const char* kManagedFolderName = ".quorvel-books";

// The path of "storage.json"; creates the configuration directory first.
[[nodiscard]] Result<std::filesystem::path> config_path(const AppDirs& app);

// Reads and parses "storage.json" (a missing file is an error); creates nothing.
[[nodiscard]] Result<Config> config(const AppDirs& app);

// Creates the managed folder, copies in the book files that a recorded
// external folder holds and the managed folder lacks, rewrites
// "storage.json" for the managed folder and returns that record.
[[nodiscard]] Result<Config> ensure_managed_storage(const AppDirs& app);

} // namespace quorvel
