/*
 * Tests for_each_in_parallel: each index is called exactly once, no more calls overlap than the
 * thread count asked for, and a thrown failure is rethrown only after all calls have run.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

TEST(ForEachInParallel, CallsEveryIndexOnceOnAtMostTheThreadsAskedFor)
{
    const struct {
        std::size_t count;
        unsigned threads;
    } cases[] = {{0, 4}, {1, 4}, {40, 1}, {40, 3}, {40, 0}, {5, 8}};
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << each.count << " calls on " << each.threads << " threads");
        std::vector<std::atomic<int>> calls(each.count);
        std::atomic<unsigned> running {0};
        std::atomic<unsigned> most {0};
        for_each_in_parallel(each.count, [&](std::size_t index) {
            const unsigned now = ++running;
            unsigned seen = most.load();
            // Raises most to now unless it already holds a higher count; a failed exchange reloads
            // seen and the loop tries again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++calls[index];
            --running;
        }, each.threads);
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& count) { return count == 1; }));
        // A thread count of zero is bounded by one, as in the {40, 0} case.
        EXPECT_LE(most.load(), std::max(each.threads, 1u));
    }
}

TEST(ForEachInParallel, ThrowsTheFirstFailureAfterEveryCallHasRun)
{
    std::atomic<int> calls {0};
    EXPECT_THROW(for_each_in_parallel(30, [&](std::size_t index) {
        ++calls;
        // Indexes 3, 13 and 23 throw, yet all 30 calls still run.
        if (index % 10 == 3)
            throw std::runtime_error("failed");
    }), std::runtime_error);
    EXPECT_EQ(calls.load(), 30);
}

} // namespace
} // namespace quorvel
