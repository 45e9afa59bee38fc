#include "base/runtime.h"

#include <gtest/gtest.h>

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
