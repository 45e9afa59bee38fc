// Shared fixture of the sync and Drive book command tests: a throwaway home
// connected to one fake Google per test suite, with small helpers for book
// files on both sides.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "drive/credentials.h"
#include "drive/drive_client.h"
#include "drive/sync_state.h"
#include "fake_google.h"
#include "storage/books.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel::testing {

// A sealed book file holding `id` and `title`; `version` tells copies apart.
inline std::string sealed_book(const std::string& id, const std::string& title, int version = 1)
{
    const nlohmann::json record {{"book", {{"id", id}, {"title", title}, {"version", version}}}};
    return serialize_envelope(*encrypt_envelope(record.dump()));
}

class DriveSyncTest : public ThrowawayHome {
protected:
    static void SetUpTestSuite() { s_fake = std::make_unique<FakeGoogle>(); }
    static void TearDownTestSuite() { s_fake.reset(); }

    void SetUp() override
    {
        ThrowawayHome::SetUp();
        fake().control("reset");
        ASSERT_TRUE(ensure_managed_storage(app));
        connect();
    }

    static FakeGoogle& fake() { return *s_fake; }
    static GoogleServices services() { return s_fake->services(); }

    void connect()
    {
        const std::string refresh_token = fake().control("issueTokens")["refresh_token"];
        ASSERT_TRUE(save_google_refresh_token(refresh_token, app));
        fake().control("clearLog");
    }

    void put_local(const std::string& name, const std::string& bytes) const { spit(books_dir() / name, bytes); }

    std::string put_drive(const std::string& name, const std::string& bytes) const
    {
        return fake().control("addFile", {{"name", name}, {"contentBase64", base64_encode(bytes)}})["id"];
    }

    // File name -> bytes, on this device and in Drive.
    std::map<std::string, std::string> local_files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(books_dir())) {
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = slurp(entry.path());
        }
        return files;
    }
    std::map<std::string, std::string> drive_files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& file : fake().files()) {
            EXPECT_FALSE(files.contains(file["name"])) << "two Drive files named " << file["name"];
            files[file["name"]] = file["content"];
        }
        return files;
    }

    // The operations the fake saw, in order, leaving out the ones named.
    std::vector<std::string> requests(std::initializer_list<std::string_view> left_out = {"token", "list", "download"}) const
    {
        std::vector<std::string> operations;
        for (const auto& entry : fake().log()) {
            const std::string operation = entry["operation"];
            if (std::find(left_out.begin(), left_out.end(), operation) == left_out.end())
                operations.push_back(operation);
        }
        return operations;
    }
    std::size_t count_requests(std::string_view operation) const
    {
        std::size_t count = 0;
        for (const auto& entry : fake().log())
            count += entry["operation"] == operation;
        return count;
    }

    // Waits until the fake has seen a request of `operation` (one that a
    // hold fault keeps waiting).
    void wait_for_request(std::string_view operation) const
    {
        for (int tries = 0; tries < 500; ++tries) {
            if (count_requests(operation) > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "no " << operation << " request arrived";
    }

    std::filesystem::path state_file() const { return config_dir() / kSyncStateFileName; }
    GoogleDriveSyncState state() const { return load_google_drive_sync_state(app); }

    void write_state(const GoogleDriveSyncState& state) const { ASSERT_TRUE(save_google_drive_sync_state(app, state)); }

    static inline std::unique_ptr<FakeGoogle> s_fake;
};

} // namespace quorvel::testing
