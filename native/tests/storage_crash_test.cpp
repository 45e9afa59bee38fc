// Saving survives being killed at any moment: the book file always holds one
// whole record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/library.h"
#include "storage_support.h"

namespace quorvel {
namespace {

// Fixture with a fresh home, so each run starts from an unconfigured library.
class CrashSafety : public testing::ThrowawayHome {};

TEST_F(CrashSafety, KilledSavesLeaveAWholeBook)
{
    // Large records, so that a kill often lands inside a write.
    std::vector<std::string> records;
    // Six records of over 300 KB, each with its own title and fill letter, so a surviving file
    // matches exactly one whole record.
    for (int index = 0; index < 6; ++index) {
        records.push_back("{\"book\":{\"id\":\"book-1\",\"title\":\"v" + std::to_string(index) + "\"},\"text\":\""
            + std::string(300000 + index * 1000, static_cast<char>('a' + index)) + "\"}");
    }
    ASSERT_TRUE(save_book(app, "book-1", records[0], std::nullopt));
    const auto path = books_dir() / "book-1.qbk";

    // Fixed seed, so the kill times repeat from run to run; pauses are 0 to 20 ms.
    std::mt19937 random(20261104);
    std::uniform_int_distribution<int> pause_us(0, 20000);
    for (int round = 0; round < 60; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves in an endless loop until it is killed and never returns into the test.
        if (child == 0) {
            for (std::size_t save = 1;; ++save)
                (void)save_book(app, "book-1", records[save % records.size()], std::nullopt);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        // After each kill the file must decrypt to one of the records, and the storage record must
        // still read as managed.
        const auto text = decrypt_book(path);
        ASSERT_TRUE(text) << "round " << round << ": " << text.error();
        EXPECT_NE(std::find(records.begin(), records.end(), *text), records.end()) << "round " << round;
        const auto stored = config(app);
        ASSERT_TRUE(stored) << "round " << round << ": " << stored.error();
        EXPECT_TRUE(stored->managed);
    }
    // Only the one book loads: nothing the killed saves left behind counts as another.
    const auto books = load_books(app, std::nullopt);
    ASSERT_TRUE(books);
    EXPECT_EQ(books->size(), 1u);
}

} // namespace
} // namespace quorvel
