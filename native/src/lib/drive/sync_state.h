// What this device remembers about Google Drive between two Drive
// operations: each book's base hash, the books kept out of Drive and the
// automatic-sync preference, in "google-drive-sync-state.json" beside
// "storage.json".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/app_dirs.h"

namespace quorvel {

inline constexpr const char* kSyncStateFileName = "google-drive-sync-state.json";

struct GoogleDriveSyncState {
    std::map<std::string, std::string> files; // book id -> base hash
    std::set<std::string> excluded_books;
    bool auto_sync = false;

    bool operator==(const GoogleDriveSyncState&) const = default;
};

// The file's text: compact, keys `files`, `excluded_books`, `auto_sync`.
[[nodiscard]] std::string serialize_google_drive_sync_state(const GoogleDriveSyncState& state);

// Nothing for anything but one object holding the record (keys in any order,
// unknown keys ignored) followed by white space.
[[nodiscard]] std::optional<GoogleDriveSyncState> parse_google_drive_sync_state(std::string_view text);

// The state in the file, or the defaults for any failure. Never fails.
[[nodiscard]] GoogleDriveSyncState load_google_drive_sync_state(const AppDirs& app);

// Replaces the file whole.
[[nodiscard]] Status save_google_drive_sync_state(const AppDirs& app, const GoogleDriveSyncState& state);

// The changes one Drive operation makes to the state. Operations overlap
// (the settings command on the main thread, syncs and book commands on pool
// threads), so each one collects its own changes and applies them to the file
// as it is at that moment rather than saving the copy it loaded earlier.
class SyncStateChanges {
public:
    void set_base_hash(std::string_view book_id, std::string hash);
    // A sync's base hash, dropped when the book is excluded by the time the
    // changes are applied: the sync decided on the exclusions it read earlier.
    void set_synced_base_hash(std::string_view book_id, std::string hash);
    void drop_base_hash(std::string_view book_id);
    void exclude(std::string_view book_id);
    void include(std::string_view book_id);
    void set_auto_sync(bool enabled);

    void apply_to(GoogleDriveSyncState& state) const;

private:
    std::map<std::string, std::optional<std::string>, std::less<>> m_base_hashes;
    std::map<std::string, std::string, std::less<>> m_synced_base_hashes;
    std::map<std::string, bool, std::less<>> m_excluded;
    std::optional<bool> m_auto_sync;
};

// Loads the file as it is now, applies `changes` and saves it, all under one
// process-wide lock that no network request is ever made under. The file is
// written even when there are no changes.
[[nodiscard]] Status apply_google_drive_sync_state_changes(const AppDirs& app, const SyncStateChanges& changes);

// Whether the file excludes the book now.
[[nodiscard]] bool google_drive_book_excluded(const AppDirs& app, std::string_view book_id);

// Marks a sync as running, from its start to its end: of the whole library,
// or of one book.
class RunningSync {
public:
    RunningSync();
    explicit RunningSync(std::string_view book_id);
    ~RunningSync();
    RunningSync(const RunningSync&) = delete;
    RunningSync& operator=(const RunningSync&) = delete;

private:
    std::uint64_t m_serial;
};

// Waits until every sync that may touch the book and was running when this
// was called has ended. A remove excludes the book first, so a sync started
// later leaves it alone, and then waits for the earlier ones before it looks
// for the book's copies in Drive.
void wait_for_running_syncs(std::string_view book_id);

} // namespace quorvel
