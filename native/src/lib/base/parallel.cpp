/*
 * Runs indexed jobs on the caller's thread and helper threads. All of them pull indices from one
 * shared atomic counter, so a faster thread simply takes more jobs. Failures are kept, and the
 * first one is rethrown after all threads finish.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

unsigned parallel_threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work, unsigned threads)
{
    std::atomic<std::size_t> next {0};
    std::mutex failed;
    std::exception_ptr first_failure;
    const auto take_turns = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                work(index);
            } catch (...) {
                const std::lock_guard lock(failed);
                if (!first_failure)
                    first_failure = std::current_exception();
            }
        }
    };
    // At least one thread and never more threads than jobs: a count of 3 with 8 threads starts 2
    // helpers beside the caller, and a count of 0 starts none.
    const std::size_t used = std::min<std::size_t>(count, std::max(threads, 1u));
    {
        std::vector<std::jthread> helpers;
        for (std::size_t helper = 1; helper < used; ++helper)
            helpers.emplace_back(take_turns);
        // Leaving this scope joins every jthread, so the check below runs only after every call
        // has returned.
        take_turns();
    }
    if (first_failure)
        std::rethrow_exception(first_failure);
}

} // namespace quorvel
