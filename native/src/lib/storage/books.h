// Book files: the book id rule and paths, content hashes, the listing of a
// folder's book files and the id and title inside an encrypted book.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel {

inline constexpr const char* kInvalidBookIdMessage = "Invalid book id";
inline constexpr const char* kBookExtension = "qbk";
inline constexpr const char* kLegacyBookFileName = "quorvel-book.qbk";

// 1 to 128 characters from A-Z, a-z, 0-9, "-" and "_".
[[nodiscard]] bool is_valid_book_id(std::string_view id);

// `folder`/`id`.qbk, or "Invalid book id".
[[nodiscard]] Result<std::filesystem::path> book_path(const std::filesystem::path& folder, std::string_view id);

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

// The same without the legacy library file: the books a library load reads.
[[nodiscard]] Result<std::vector<std::string>> library_book_file_names(const std::filesystem::path& folder);

// The last extension of a file name as the rule for book files sees it:
// the part after the last dot, none for a name that only starts with one.
[[nodiscard]] std::string_view file_extension(std::string_view file_name);

} // namespace quorvel
