// "storage.json" and the managed books folder.
#pragma once

#include <filesystem>

#include "result.h"
#include "shell/app_handle.h"
#include "storage/records.h"

namespace quorvel::storage {

inline constexpr const char* kConfigFileName = "storage.json";
inline constexpr const char* kManagedFolderName = ".quorvel-books";

// Creates a directory and its missing parents; an existing one is fine.
[[nodiscard]] Status make_directories(const std::filesystem::path& path);

// The path of "storage.json"; creates the configuration directory first.
[[nodiscard]] Result<std::filesystem::path> config_path(const shell::AppHandle& app);

// Reads and parses "storage.json" (a missing file is an error).
[[nodiscard]] Result<Config> config(const shell::AppHandle& app);

// Creates the managed folder, copies in the book files that a recorded
// external folder holds and the managed folder lacks, rewrites
// "storage.json" for the managed folder and returns that record.
[[nodiscard]] Result<Config> ensure_managed_storage(const shell::AppHandle& app);

} // namespace quorvel::storage
