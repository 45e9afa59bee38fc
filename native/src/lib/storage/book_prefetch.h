// Reading the library's book files ahead, while the window starts, so that
// the first load of the library finds them decrypted.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/app_dirs.h"
#include "base/result.h"
#include "storage/envelope.h"

namespace quorvel {

// Books read ahead, by file name.
using PrefetchedBooks = std::unordered_map<std::string, IdentifiedBook>;

// A file changed this shortly before it was read is not kept: a later change
// within the file system's timestamp granularity could leave its identity as
// it was.
inline constexpr std::chrono::seconds kPrefetchSettleTime {2};

class BookPrefetch {
public:
    // Starts reading and decrypting the managed folder's book files on a
    // thread of its own, unless a read is waiting to be taken. Nothing is
    // created or written: unless "storage.json" records the managed folder
    // and that folder can be listed, nothing is read.
    void start(const AppDirs& app, std::chrono::nanoseconds settle_time = kPrefetchSettleTime);

    // Waits for the read if it is still running and hands over its books,
    // once; nothing without a start.
    [[nodiscard]] PrefetchedBooks take();

private:
    std::mutex m_mutex;
    std::future<PrefetchedBooks> m_read;
};

// The process's one, which `load_books` takes from.
[[nodiscard]] BookPrefetch& book_prefetch();

// Decrypts the named book files of `folder` on several threads, keeping the
// names' order. A name whose file still has the identity it had when it was
// read ahead gets what was read then.
[[nodiscard]] std::vector<Result<std::string>> decrypt_books(const std::filesystem::path& folder,
    const std::vector<std::string>& names, PrefetchedBooks prefetched);

} // namespace quorvel
