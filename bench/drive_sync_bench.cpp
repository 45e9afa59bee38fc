// Sync benchmark on loopback against the fake Google: 200 real book files of
// about 200 KB. The first full sync into an empty Drive beside a plain
// libcurl loop sending the same bytes, one request per book; then an
// unchanged re-sync beside 200 plain downloads of the same files. Medians of
// five runs; request counts beside the minimum each sync needs.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/files.h"
#include "drive/credentials.h"
#include "drive/drive_client.h"
#include "drive/sync_engine.h"
#include "drive/sync_state.h"
#include "drive_floor.h"
#include "fake_google.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/records.h"

using namespace quorvel;
using namespace drive_bench;

namespace {

constexpr int kBooks = 200;
// Example: 150000 * 3 / 4 gives 112500 random bytes, whose Base64 text is 150000 characters before
// the record is sealed.
constexpr std::size_t kTextBytes = 150 * 1000; // sealed and Base64-encoded: about 200 KB
constexpr int kRuns = 5;

// Counts every logged request, then clears the log, so each sync's figure covers only itself.
std::size_t requests_seen(const quorvel::testing::FakeGoogle& fake)
{
    const auto count = fake.control("log").size();
    fake.control("clearLog");
    return count;
}

// A fresh connection as a sign-in leaves it.
void connect(const quorvel::testing::FakeGoogle& fake, const AppDirs& app)
{
    // Resetting empties the fake Drive. The issued refresh token is then stored where the sync
    // engine looks for it, which is the "1 token" request in the printed minimums.
    fake.control("reset");
    if (!save_google_refresh_token(fake.control("issueTokens")["refresh_token"].get<std::string>(), app)) {
        std::fprintf(stderr, "cannot store the refresh token\n");
        std::exit(1);
    }
}

// Any error, any downloaded file or any conflict ends the benchmark with status 1. Both syncs must
// upload or match without downloading.
void check(const Result<GoogleDriveSyncResult>& result)
{
    if (!result || result->downloaded != 0 || !result->conflicts.empty()) {
        std::fprintf(stderr, "sync failed: %s\n", result ? "unexpected result" : result.error().c_str());
        std::exit(1);
    }
}

} // namespace

int main()
{
    // The environment is pointed at the new temporary root before AppDirs is built, so every path
    // the library and sync use falls under it.
    char pattern[] = "/tmp/quorvel-sync-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const AppDirs app;
    const auto storage = ensure_managed_storage(app);
    if (!storage) {
        std::fprintf(stderr, "%s\n", storage.error().c_str());
        return 1;
    }
    const std::filesystem::path folder(storage->folder);
    std::vector<std::string> books;
    std::size_t total = 0;
    for (int index = 0; index < kBooks; ++index) {
        std::string text(kTextBytes * 3 / 4, '\0');
        static_cast<void>(random_bytes(std::span(reinterpret_cast<unsigned char*>(text.data()), text.size())));
        const nlohmann::json record {{"book", {{"id", "book-" + std::to_string(index)}, {"title", "Book " + std::to_string(index)}}},
            {"text", base64_encode(text)}};
        // books keeps the exact bytes written to disk, so the floor uploads the same bytes the
        // sync sends.
        books.push_back(serialize_envelope(*encrypt_envelope(record.dump())));
        total += books.back().size();
        if (!atomic_write(folder / ("book-" + std::to_string(index) + ".qbk"), books.back()))
            return 1;
    }
    std::printf("%d book files, %.1f MB in all, medians of %d runs\n", kBooks, total / 1e6, kRuns);

    quorvel::testing::FakeGoogle fake;
    // The sync state file sits beside the config file. Deleting it before each first sync makes
    // that sync start with no memory of earlier runs.
    const auto state_file = config_path(app).value().replace_filename(kSyncStateFileName);

    std::vector<double> first_times, first_floors, again_times, again_floors, local_reads;
    std::size_t first_requests = 0, again_requests = 0;
    // Each run in turn: the floor's uploads, the floor's downloads of those files, a local read,
    // then a fresh connection, a first sync and an unchanged re-sync.
    for (int run = 0; run < kRuns; ++run) {
        connect(fake, app);
        const std::string token = fake.access_token();
        fake.control("clearLog");
        first_floors.push_back(seconds([&] {
            PlainLoop loop(token);
            for (int index = 0; index < kBooks; ++index)
                loop.post(fake.url() + "/upload/drive/v3/files?uploadType=multipart", kMultipartType, multipart("Floor.qbk", books[index]));
        }));
        std::vector<std::string> ids;
        // The fake's listing now holds the 200 floor uploads, so the floor download fetches the
        // same bytes the re-sync compares.
        for (const auto& file : fake.control("files"))
            ids.push_back(file["id"]);
        fake.control("clearLog");
        again_floors.push_back(seconds([&] {
            PlainLoop loop(token);
            for (const auto& id : ids)
                loop.get(fake.url() + "/drive/v3/files/" + id + "?alt=media");
        }));

        local_reads.push_back(seconds([&] {
            if (!read_local_library(folder))
                std::exit(1);
        }));
        // Connecting again wipes the floor's uploads, so the first sync meets an empty Drive.
        connect(fake, app);
        std::filesystem::remove(state_file);
        fake.control("clearLog");
        first_times.push_back(seconds([&] { check(sync_google_drive_blocking(app, fake.services())); }));
        // Each run overwrites the count, so the printed figures are from the last run.
        first_requests = requests_seen(fake);
        again_times.push_back(seconds([&] { check(sync_google_drive_blocking(app, fake.services())); }));
        again_requests = requests_seen(fake);
    }

    const double first = median(first_times), first_floor = median(first_floors);
    const double again = median(again_times), again_floor = median(again_floors);
    std::printf("first full sync into an empty Drive: %.3f s, floor %.3f s (plain uploads), ratio %.2f (goal <= 1.5)\n",
        first, first_floor, first / first_floor);
    // Example: the minimum is 2 + 2 * 200 = 402. The signed cast lets a count below the minimum
    // print as a negative excess.
    std::printf("  requests: %zu, minimum %d (1 token + 1 listing + 2 per book), beyond the minimum %zd\n",
        first_requests, 2 + 2 * kBooks, static_cast<std::ptrdiff_t>(first_requests) - (2 + 2 * kBooks));
    std::printf("unchanged re-sync: %.3f s, floor %.3f s (plain downloads), ratio %.2f\n", again, again_floor,
        again / again_floor);
    // Example: 2 + 200 = 202 for the re-sync.
    std::printf("  requests: %zu, minimum %d (1 token + 1 listing + 1 download per book), beyond the minimum %zd\n",
        again_requests, 2 + kBooks, static_cast<std::ptrdiff_t>(again_requests) - (2 + kBooks));
    std::printf("of which reading and identifying the local books: %.3f s\n", median(local_reads));
    std::filesystem::remove_all(root);
    return 0;
}
