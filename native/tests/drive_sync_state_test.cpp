/*
 * Tests the stored Drive sync state and the commands that read and change it. Loading accepts only
 * one well-formed record and otherwise falls back to the full defaults, never keeping part of a
 * bad record. Saving writes compact JSON with keys in a fixed order, so the expected texts here
 * double as the normalised form. The settings commands are run by name from the sync_commands
 * table, as a caller would, and apply_google_drive_sync_state_changes must merge change sets from
 * many threads without losing any.
 */
#include "drive/sync_commands.h"
#include "drive/sync_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "storage/config.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::slurp;
using testing::spit;

class SyncState : public testing::ThrowawayHome {
protected:
    // Must name the same file that load and save use under the configuration directory.
    std::filesystem::path state_file() const { return config_dir() / "google-drive-sync-state.json"; }

    void write_state(const std::string& text)
    {
        std::filesystem::create_directories(config_dir());
        spit(state_file(), text);
    }

    // Finds the command row by name and runs it with arguments built from that row and a context
    // holding the fixture's app.
    Result<Json> invoke(std::string_view name, Json args = Json::object()) const
    {
        const auto rows = sync_commands();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const CommandSpec& spec) { return spec.name == name; });
        EXPECT_NE(row, rows.end()) << name;
        return row->run(CommandArgs(*row, args), CommandContext { app, {} });
    }
};

TEST_F(SyncState, ReadsTheRecordOrTheDefaults)
{
    struct Case {
        const char* label;
        std::string text;
        std::string expected; // the state as written back
    };
    // No hashes, no exclusions and auto sync off: the state a missing or unreadable record gives.
    const std::string defaults = "{\"files\":{},\"excluded_books\":[],\"auto_sync\":false}";
    // From these cases, files is required while excluded_books and auto_sync may be missing;
    // unknown keys are ignored even when they hold a files key. A repeated known key, a wrong
    // value type, null, text after the object, a leading byte-order mark or a NUL byte all give
    // the defaults, while a repeated exclusion id collapses to one.
    const std::vector<Case> cases {
        {"whole record", R"({"files":{"a":"h1","b":"h2"},"excluded_books":["c"],"auto_sync":true})",
            R"({"files":{"a":"h1","b":"h2"},"excluded_books":["c"],"auto_sync":true})"},
        {"no files", R"({"excluded_books":["c"],"auto_sync":true})", defaults},
        {"only files", R"({"files":{"a":"h"}})", R"({"files":{"a":"h"},"excluded_books":[],"auto_sync":false})"},
        {"extra key", R"({"x":[1,{"files":2}],"files":{},"auto_sync":true,"y":null})",
            R"({"files":{},"excluded_books":[],"auto_sync":true})"},
        {"other order and white space", " {\n \"auto_sync\" : true ,\"excluded_books\":[ \"c\" ],\t\"files\":{\"a\":\"h\"}}\r\n",
            R"({"files":{"a":"h"},"excluded_books":["c"],"auto_sync":true})"},
        {"an id twice", R"({"files":{},"excluded_books":["c","c"]})", R"({"files":{},"excluded_books":["c"],"auto_sync":false})"},
        {"trailing character", R"({"files":{},"auto_sync":true}x)", defaults},
        {"second value", R"({"files":{},"auto_sync":true} {})", defaults},
        {"repeated files", R"({"files":{},"auto_sync":true,"files":{}})", defaults},
        {"repeated flag", R"({"files":{},"auto_sync":true,"auto_sync":true})", defaults},
        {"repeated exclusions", R"({"files":{},"excluded_books":[],"excluded_books":[],"auto_sync":true})", defaults},
        {"files as array", R"({"files":[],"auto_sync":true})", defaults},
        {"hash as number", R"({"files":{"a":1},"auto_sync":true})", defaults},
        {"flag as string", R"({"files":{},"auto_sync":"true"})", defaults},
        {"exclusion as number", R"({"files":{},"excluded_books":[1],"auto_sync":true})", defaults},
        {"null flag", R"({"files":{},"auto_sync":null})", defaults},
        {"array", "[]", defaults},
        {"empty", "", defaults},
        {"cut short", R"({"files":{},"auto_sync":tr)", defaults},
        {"byte-order mark", "\xEF\xBB\xBF" R"({"files":{},"auto_sync":true})", defaults},
        {"NUL then text", R"({"files":{},"auto_sync":true})" + std::string(1, '\0') + "garbage", defaults},
        {"NUL alone after", R"({"files":{},"auto_sync":true})" + std::string(1, '\0'), defaults},
    };
    for (const auto& entry : cases) {
        write_state(entry.text);
        // Comparing through the serializer checks the loaded state in its normalised written form.
        EXPECT_EQ(serialize_google_drive_sync_state(load_google_drive_sync_state(app)), entry.expected) << entry.label;
    }

    std::filesystem::remove(state_file());
    // A missing file gives the default state.
    EXPECT_EQ(load_google_drive_sync_state(app), GoogleDriveSyncState {});
    std::filesystem::create_directories(state_file());
    // A directory where the file belongs also gives the default state.
    EXPECT_EQ(load_google_drive_sync_state(app), GoogleDriveSyncState {});
}

TEST_F(SyncState, SavesCompactTextInKeyOrder)
{
    GoogleDriveSyncState state;
    // Entered b before a, but written with a first, since files are written in key order.
    state.files = {{"b", "hash-b"}, {"a", "hash-a"}};
    state.excluded_books = {"c"};
    state.auto_sync = true;
    ASSERT_TRUE(save_google_drive_sync_state(app, state));
    EXPECT_EQ(slurp(state_file()), R"({"files":{"a":"hash-a","b":"hash-b"},"excluded_books":["c"],"auto_sync":true})");
    EXPECT_EQ(load_google_drive_sync_state(app), state);
}

TEST_F(SyncState, SettingsCommands)
{
    EXPECT_EQ(invoke("google_drive_excluded_books"), Json::array());
    EXPECT_EQ(invoke("google_drive_auto_sync_enabled"), Json(false));
    // Reading settings on a fresh home never creates the state file.
    EXPECT_FALSE(std::filesystem::exists(state_file()));

    write_state(R"({"files":{"a":"h"},"excluded_books":["b","c"],"auto_sync":true})");
    auto excluded = invoke("google_drive_excluded_books").value();
    // The command does not fix the order of the ids, so they are sorted before comparing.
    std::sort(excluded.begin(), excluded.end());
    EXPECT_EQ(excluded, Json({"b", "c"}));
    EXPECT_EQ(invoke("google_drive_auto_sync_enabled"), Json(true));

    // An unchanged flag still rewrites the file, dropping what it cannot keep.
    write_state(R"({"auto_sync":true,"files":{"a":"h"},"extra":1})");
    // The setter answers with null JSON and writes the whole state back, keeping files and
    // dropping the unknown key.
    EXPECT_EQ(invoke("set_google_drive_auto_sync", {{"enabled", true}}), Json());
    EXPECT_EQ(slurp(state_file()), R"({"files":{"a":"h"},"excluded_books":[],"auto_sync":true})");

    write_state("{corrupt");
    EXPECT_EQ(invoke("set_google_drive_auto_sync", {{"enabled", true}}), Json());
    // A corrupt record is replaced by the defaults plus the new flag, so its contents are lost.
    EXPECT_EQ(slurp(state_file()), R"({"files":{},"excluded_books":[],"auto_sync":true})");
    EXPECT_EQ(invoke("set_google_drive_auto_sync", {{"enabled", false}}), Json());
    EXPECT_EQ(invoke("google_drive_auto_sync_enabled"), Json(false));
}

TEST_F(SyncState, ConfigurationDirectoryThatCannotBeCreated)
{
    // A regular file where the configuration directory should be stops that directory from being
    // created.
    spit(config_home, "a file where the directory belongs");
    const auto reason = config_path(app);
    ASSERT_FALSE(reason);
    // The readers fall back to defaults instead of failing.
    EXPECT_EQ(invoke("google_drive_excluded_books"), Json::array());
    EXPECT_EQ(invoke("google_drive_auto_sync_enabled"), Json(false));
    // The setter reports the same error text that config_path gives.
    EXPECT_EQ(invoke("set_google_drive_auto_sync", {{"enabled", true}}).error(), reason.error());
}

TEST_F(SyncState, OverlappingChangesAreAllKept)
{
    write_state(R"({"files":{"kept":"h"},"excluded_books":["gone"],"auto_sync":false})");
    std::vector<std::thread> threads;
    // Sixteen threads each apply ten change sets; the end state checks that no thread's change was
    // lost.
    for (int index = 0; index < 16; ++index) {
        threads.emplace_back([this, index] {
            for (int round = 0; round < 10; ++round) {
                SyncStateChanges changes;
                const auto id = "book-" + std::to_string(index);
                changes.set_base_hash(id, "hash-" + std::to_string(round));
                changes.exclude("excluded-" + std::to_string(index));
                if (index == 0)
                    changes.include("gone");
                if (index == 1)
                    changes.set_auto_sync(true);
                ASSERT_TRUE(apply_google_drive_sync_state_changes(app, changes));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const auto state = load_google_drive_sync_state(app);
    EXPECT_TRUE(state.auto_sync);
    // Seventeen hashes: the one already stored plus one for each of the sixteen threads.
    EXPECT_EQ(state.files.size(), 17u);
    EXPECT_EQ(state.files.at("kept"), "h");
    // Sixteen exclusions: one per thread, after thread 0 has included gone again.
    EXPECT_EQ(state.excluded_books.size(), 16u);
    EXPECT_FALSE(state.excluded_books.contains("gone"));
    for (int index = 0; index < 16; ++index) {
        // Each thread's last round, 9, must be the hash that stays.
        EXPECT_EQ(state.files.at("book-" + std::to_string(index)), "hash-9");
        EXPECT_TRUE(state.excluded_books.contains("excluded-" + std::to_string(index)));
    }
}

} // namespace
} // namespace quorvel
