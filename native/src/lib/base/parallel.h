// Short independent jobs spread over a few threads, the caller's among them:
// decrypting or identifying every book file of a folder.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

// One thread per core, eight at the most.
[[nodiscard]] unsigned parallel_threads();

// Calls `work(index)` once for every index below `count`, on the calling
// thread and more, `threads` in all at the most, and returns once every call
// has returned. The first exception a call ends by is thrown again here.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work,
    unsigned threads = parallel_threads());

} // namespace quorvel
