// Whole-file reads, atomic replacement and the file-system checks every area
// needs. Failures carry the operating system's error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

// Who may read a file that `atomic_write` creates: everyone the umask allows,
// or only its owner (credentials, tokens).
enum class FileMode { Standard, Private };

inline constexpr const char* kNotRegularFileMessage = "Not a regular file";
inline constexpr const char* kFileTooLargeMessage = "File too large to read (over 1 GiB)";

// Files larger than this are not read: far above any book or record.
inline constexpr std::size_t kReadFileLimit = std::size_t {1} << 30;

// The whole of a regular file (a link to one counts), or the operating
// system's error text. The file is opened without blocking, so a pipe or a
// device named like a file is refused at once, as is a file over the limit.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Which file, in which state: equal identities mean the same inode with the
// same size, modification and change times.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The same, also telling the identity of the open file the bytes came from.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path, FileIdentity& identity);

// The identity of the file at `path`, after symbolic links.
[[nodiscard]] Result<FileIdentity> file_identity(const std::filesystem::path& path);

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
// created or truncated. The source is opened without blocking.
[[nodiscard]] Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace quorvel
