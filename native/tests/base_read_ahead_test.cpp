/*
 * Tests ReadAhead, which runs one background read job per start and hands its result over once
 * through take, which waits for a job that is still running.
 */
#include "base/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

// A one-entry map under a fixed identity, inode 7 and size 1, which the test later compares back.
FilesReadAhead one_file(const std::string& name, const std::string& text)
{
    FilesReadAhead files;
    files.emplace(name, ReadAheadFile {FileIdentity {.inode = 7, .size = 1}, text});
    return files;
}

TEST(ReadAhead, HandsOverOnceWhatItsJobRead)
{
    ReadAhead read_ahead;
    // With no job started, take returns an empty map.
    EXPECT_TRUE(read_ahead.take().empty());

    read_ahead.start([] { return one_file("a.qbk", "first"); });
    // A second start while the first read waits is ignored.
    read_ahead.start([] { return one_file("b.qbk", "second"); });
    const auto taken = read_ahead.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.at("a.qbk").text, "first");
    EXPECT_EQ(taken.at("a.qbk").identity, (FileIdentity {.inode = 7, .size = 1}));
    // A second take after the hand-over finds nothing.
    EXPECT_TRUE(read_ahead.take().empty());

    // Once taken, it can read again.
    read_ahead.start([] { return one_file("b.qbk", "second"); });
    EXPECT_EQ(read_ahead.take().at("b.qbk").text, "second");
}

TEST(ReadAhead, TakeWaitsForARunningJobAndAThrowingJobReadsNothing)
{
    ReadAhead read_ahead;
    std::atomic<bool> finished = false;
    read_ahead.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
        return one_file("slow.qbk", "slow");
    });
    EXPECT_EQ(read_ahead.take().size(), 1u);
    EXPECT_TRUE(finished);

    read_ahead.start([]() -> FilesReadAhead { throw std::runtime_error("unreadable"); });
    // The job's exception does not reach the caller: take yields an empty map, and a later start
    // still reads.
    EXPECT_TRUE(read_ahead.take().empty());
    read_ahead.start([] { return one_file("c.qbk", "after"); });
    EXPECT_EQ(read_ahead.take().size(), 1u);
}

} // namespace
} // namespace quorvel
