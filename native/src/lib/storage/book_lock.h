// One process-wide lock over the replacement of book files. The page's saves
// and deletions take it around their write; a Drive sync takes it to look at
// a path again and replace it in one step, so no save slips in between.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace quorvel {

[[nodiscard]] std::unique_lock<std::mutex> lock_book_files();

// Replaces `path` with `bytes` only while it still holds `expected` (no file
// at all when `expected` is empty), under the lock. Gives whether it wrote.
[[nodiscard]] Result<bool> replace_book_file_if_unchanged(const std::filesystem::path& path,
    const std::optional<std::string_view>& expected, std::string_view bytes);

} // namespace quorvel
