/*
 * Serialises book file replacements through one function-local static mutex. The conditional
 * replace compares the file with the expected bytes and writes atomically only while it still
 * holds that lock. A file that cannot be read counts as changed.
 */
#include "storage/book_lock.h"

#include "base/files.h"

namespace quorvel {

std::unique_lock<std::mutex> lock_book_files()
{
    static std::mutex mutex;
    return std::unique_lock(mutex);
}

Result<bool> replace_book_file_if_unchanged(const std::filesystem::path& path,
    const std::optional<std::string_view>& expected, std::string_view bytes)
{
    const auto lock = lock_book_files();
    if (expected) {
        const auto current = read_file(path);
        if (!current || *current != *expected)
            return false;
    } else if (path_exists(path)) {
        return false;
    }
    QV_CHECK(atomic_write(path, bytes));
    return true;
}

} // namespace quorvel
