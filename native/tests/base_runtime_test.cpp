/*
 * Tests run_long_running, which runs a Result-returning body on a thread other than the caller's,
 * passes its failure through and turns a thrown exception into a failure prefixed with "task
 * failed: ". It also checks that spawn_worker bodies blocked inside long-running work do not keep
 * other spawned work from running.
 */
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace quorvel;

TEST(Runtime, LongRunningWorkRunsOnItsOwnThreadAndReportsFailures)
{
    const auto caller = std::this_thread::get_id();
    const auto ran_on = run_long_running<std::thread::id>([]() -> Result<std::thread::id> { return std::this_thread::get_id(); });
    ASSERT_TRUE(ran_on);
    EXPECT_NE(*ran_on, caller);

    const auto refused = run_long_running<int>([]() -> Result<int> { return failure("Drive said no"); });
    EXPECT_EQ(refused.error(), "Drive said no");

    const auto crashed = run_long_running<int>([]() -> Result<int> { throw std::runtime_error("boom"); });
    EXPECT_EQ(crashed.error(), "task failed: boom");
}

TEST(Runtime, WorkersWaitingForLongRunningWorkDoNotHoldBackOtherWork)
{
    // More waiting bodies than the pool has workers.
    constexpr int kWaiting = 40;
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int index = 0; index < kWaiting; ++index) {
        // Each of the 40 bodies blocks inside its long-running work until the gate opens.
        spawn_worker([opened, finished, started] {
            const auto waited = run_long_running<int>([opened, started]() -> Result<int> {
                ++*started;
                opened.wait();
                return 1;
            });
            EXPECT_TRUE(waited);
            ++*finished;
        });
    }

    auto served = std::make_shared<std::promise<void>>();
    auto answer = served->get_future();
    // If the waiting bodies held every worker, this body would not run and the ten-second wait
    // would time out.
    spawn_worker([served] { served->set_value(); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Every body is in its long-running work at once.
    for (int tries = 0; tries < 1000 && *started < kWaiting; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After polling for up to ten seconds, in 1000 tries of 10 ms, every body must have started.
    EXPECT_EQ(*started, kWaiting);

    // Opening the gate lets each body return 1 and count itself finished.
    gate->set_value();
    for (int tries = 0; tries < 1000 && *finished < kWaiting; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(*finished, kWaiting);
}
