// Book files: the book id rule and paths, whole-file reads, atomic
// replacement, content hashes and the id and title of an encrypted book.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quorvel::storage {

inline constexpr const char* kInvalidBookIdMessage = "Invalid book id";
inline constexpr const char* kBookExtension = "qbk";
inline constexpr const char* kLegacyBookFileName = "quorvel-book.qbk";

// 1 to 128 characters from A-Z, a-z, 0-9, "-" and "_".
[[nodiscard]] bool is_valid_book_id(std::string_view id);

// `folder`/`id`.qbk, or "Invalid book id".
[[nodiscard]] Result<std::filesystem::path> book_path(const std::filesystem::path& folder, std::string_view id);

// The whole file, or the operating system's error text.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Writes a complete temporary file beside `target` (its extension replaced
// by a fresh UUID and ".tmp") and renames it over `target`: readers see the
// whole old or the whole new content. Nothing is forced to disk.
[[nodiscard]] Status atomic_write(const std::filesystem::path& target, std::string_view bytes);

// Base64 of the SHA-256 of the bytes: 44 characters.
[[nodiscard]] std::string content_hash(std::string_view bytes);

struct BookIdentity {
    std::string id;
    std::string title;
};

// The id and title inside an encrypted book file's bytes, opened with the
// application key whatever the envelope's key version says.
[[nodiscard]] Result<BookIdentity> book_identity(std::string_view bytes);

// The names of the book files directly inside `folder` (extension exactly
// "qbk"), in directory order.
[[nodiscard]] Result<std::vector<std::string>> book_file_names(const std::filesystem::path& folder);

// Whether anything can be found at `path` (its metadata can be read).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

// Copies a regular file's bytes and permission bits; `destination` is
// created or truncated.
[[nodiscard]] Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// The last extension of a file name as the rule for book files sees it:
// the part after the last dot, none for a name that only starts with one.
[[nodiscard]] std::string_view file_extension(std::string_view file_name);

} // namespace quorvel::storage
