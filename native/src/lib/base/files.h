// Whole-file reads, atomic replacement and the file-system checks every area
// needs. Failures carry the operating system's error text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

// Who may read a file that `atomic_write` creates: everyone the umask allows,
// or only its owner (credentials, tokens).
enum class FileMode { Standard, Private };

// The whole file, or the operating system's error text.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Writes a complete temporary file beside `target` (its extension replaced
// by a fresh UUID and ".tmp") and renames it over `target`: readers see the
// whole old or the whole new content. Nothing is forced to disk.
[[nodiscard]] Status atomic_write(const std::filesystem::path& target, std::string_view bytes,
    FileMode mode = FileMode::Standard);

// Creates a directory and its missing parents; an existing one is fine.
[[nodiscard]] Status make_directories(const std::filesystem::path& path);

// Whether anything can be found at `path` (its metadata can be read).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

// Whether `path` names, after symbolic links, a directory / a regular file.
// A path with a NUL byte in it names nothing.
[[nodiscard]] bool directory_exists(const std::filesystem::path& path);
[[nodiscard]] bool regular_file_exists(const std::filesystem::path& path);

// Removes a file; one that is already gone is fine.
[[nodiscard]] Status remove_file_if_present(const std::filesystem::path& path);

// Copies a regular file's bytes and permission bits; `destination` is
// created or truncated.
[[nodiscard]] Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace quorvel
