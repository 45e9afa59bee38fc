// Drive client benchmark on loopback against the fake Google: 200 downloads
// and 200 uploads of about 200 KB through the client operations on one HTTPS
// client, each beside its floor in the same run: a plain libcurl loop on one
// handle moving the same bytes, one request per file.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"
#include "drive/drive_client.h"
#include "drive_floor.h"
#include "fake_google.h"

using namespace quorvel;
using namespace drive_bench;

namespace {

// The fake is seeded with this many files, and both the download phase and the upload phase walk
// all of them in index order.
constexpr int kFiles = 200;
// file_bytes draws kFileBytes * 3 / 4 random bytes, so the Base64 text handed back is about
// kFileBytes long: 150000 raw bytes encode to exactly 200000 characters.
constexpr std::size_t kFileBytes = 200 * 1000;
// Both loops run kRounds + 1 times and drop round 0's times, so each median is taken over five
// samples per side.
constexpr int kRounds = 5; // after one round that warms both sides up

// A book file's bytes: an envelope's Base64 text.
std::string file_bytes(int seed)
{
    std::string raw(kFileBytes * 3 / 4, '\0');
    static_cast<void>(random_bytes(std::span(reinterpret_cast<unsigned char*>(raw.data()), raw.size())));
    // The first raw byte holds the index, and 0 to 199 each fit one byte, so any two of the 200
    // files differ at least there.
    raw[0] = static_cast<char>(seed);
    return base64_encode(raw);
}

// Reads the fake's per-operation request counts and joins them as "name n, name n". It then clears
// the log, so the next pass's counts start from zero and each side reports only its own requests.
std::string counts(const testing::FakeGoogle& fake)
{
    std::string text;
    const auto all = fake.control("counts");
    for (const auto& [operation, count] : all.items())
        text += (text.empty() ? "" : ", ") + operation + " " + std::to_string(count.get<int>());
    fake.control("clearLog");
    return text;
}

} // namespace

int main()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::FakeGoogle fake;
    // One token serves both the floor and the client for the whole download phase, so neither side
    // pays for a token request.
    std::string token = fake.access_token();
    std::vector<std::string> contents;
    std::vector<std::string> ids;
    for (int index = 0; index < kFiles; ++index) {
        contents.push_back(file_bytes(index));
        // The file's bytes are already Base64 text, so the control call carries them encoded a
        // second time. Each returned id is pushed in the same order as contents, so index i pairs
        // a file with the bytes a download of it must return.
        ids.push_back(fake.control("addFile", {{"name", "Book " + std::to_string(index) + ".qbk"},
                                                  {"contentBase64", base64_encode(contents.back())}})["id"]);
    }
    // Clearing here drops the addFile calls, and turning body logging off keeps the 40 MB of
    // payloads out of the log during the timed passes.
    fake.control("clearLog");
    fake.control("configure", {{"logBodies", false}});
    // Example: 200 files times 200000 bytes over 1e6 gives 40.0 MB each way.
    const double megabytes = kFiles * static_cast<double>(contents[0].size()) / 1e6;
    std::printf("%d files of %zu bytes (%.1f MB each way), %d rounds, medians\n", kFiles, contents[0].size(), megabytes, kRounds);

    // Downloads.
    std::vector<double> floor_times, client_times;
    std::string floor_counts, client_counts;
    for (int round = 0; round <= kRounds; ++round) {
        const auto floor = [&] {
            double time = 0;
            // The handle is made outside the timed calls; only each request is added to the time.
            PlainLoop loop(token);
            for (const auto& id : ids)
                time += seconds([&] { loop.get(fake.url() + "/drive/v3/files/" + id + "?alt=media"); });
            floor_counts = counts(fake);
            if (round > 0)
                floor_times.push_back(time);
        };
        const auto client = [&] {
            // Each download is timed alone; checking its bytes is not.
            bool correct = true;
            double time = 0;
            // As with the floor's handle, the client is made outside the timed region, so each
            // side's time covers only its requests.
            auto drive = *HttpsClient::create(fake.services(), ClientKind::Standard);
            for (std::size_t index = 0; index < ids.size(); ++index) {
                Result<std::string> bytes;
                time += seconds([&] { bytes = download_google_drive_file(drive, token, ids[index]); });
                // Once one download is wrong, the && skips the comparisons that follow.
                correct = correct && bytes && *bytes == contents[index];
            }
            client_counts = counts(fake);
            // Counts are read first, then a wrong or failed download ends the run with status 1,
            // so no ratio is printed from bad bytes.
            if (!correct) {
                std::fprintf(stderr, "a download failed\n");
                std::exit(1);
            }
            if (round > 0)
                client_times.push_back(time);
        };
        // Even rounds run the floor first and odd rounds the client first, so neither side always
        // meets the warmer server.
        if (round % 2 == 0) {
            floor();
            client();
        } else {
            client();
            floor();
        }
    }
    // With five samples, median returns the third smallest.
    const double download_floor = median(floor_times), download_client = median(client_times);
    // Example: a client at 1.10 s against a floor at 1.00 s prints ratio 1.10, inside the 1.2
    // goal.
    std::printf("downloads: client %.3f s (%s), floor %.3f s (%s), ratio %.2f (goal <= 1.2)\n", download_client,
        client_counts.c_str(), download_floor, floor_counts.c_str(), download_client / download_floor);

    // Uploads: each round starts from an empty application data space.
    floor_times.clear();
    client_times.clear();
    // Each upload pass runs this first. After the reset it turns body logging off and takes the
    // token again, as setup did, then clears the log so the counts cover only that pass. token is
    // captured by reference, so a PlainLoop built later sees the new value.
    const auto empty_space = [&] {
        fake.control("reset");
        fake.control("configure", {{"logBodies", false}});
        token = fake.access_token();
        fake.control("clearLog");
    };
    for (int round = 0; round <= kRounds; ++round) {
        const auto floor = [&] {
            empty_space();
            // Unlike the download floor, the whole loop is timed here, including the creation of
            // the handle.
            const double time = seconds([&] {
                PlainLoop loop(token);
                for (int index = 0; index < kFiles; ++index)
                    loop.post(fake.url() + "/upload/drive/v3/files?uploadType=multipart",
                        kMultipartType,
                        multipart("Book " + std::to_string(index) + ".qbk", contents[index]));
            });
            floor_counts = counts(fake);
            if (round > 0)
                floor_times.push_back(time);
        };
        const auto client = [&] {
            empty_space();
            std::string error;
            const double time = seconds([&] {
                // Here the client is created inside the timed region, with the Upload kind.
                auto drive = *HttpsClient::create(fake.services(), ClientKind::Upload);
                for (int index = 0; index < kFiles; ++index) {
                    auto uploaded = upload_google_drive_file(drive, token, "Book " + std::to_string(index) + ".qbk", contents[index]);
                    // Only the first error is kept. The loop still sends all 200 files, so a
                    // failed pass times the same amount of work.
                    if (!uploaded && error.empty())
                        error = uploaded.error();
                }
            });
            client_counts = counts(fake);
            if (!error.empty()) {
                std::fprintf(stderr, "an upload failed: %s\n", error.c_str());
                std::exit(1);
            }
            if (round > 0)
                client_times.push_back(time);
        };
        if (round % 2 == 0) {
            floor();
            client();
        } else {
            client();
            floor();
        }
    }
    const double upload_floor = median(floor_times), upload_client = median(client_times);
    // Same ratio as for downloads, with a looser goal of 1.5.
    std::printf("uploads: client %.3f s (%s), floor %.3f s (%s), ratio %.2f (goal <= 1.5)\n", upload_client,
        client_counts.c_str(), upload_floor, floor_counts.c_str(), upload_client / upload_floor);
    return 0;
}
