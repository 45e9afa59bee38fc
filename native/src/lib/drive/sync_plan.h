// The parts of a Drive sync that need no network: the local set read from
// the managed folder, the order of book ids, the decision for one book and
// the result's JSON text.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/command.h"
#include "base/result.h"

namespace quorvel {

struct LocalBook {
    std::string title;
    std::string file_name; // the file the copy was read from
};

struct LocalFile {
    std::string book_id; // the id inside the file
    std::string bytes;
    std::string hash; // content_hash(bytes), worked out while the file was read
};

// What a download may replace at a book's own path: a write is allowed where
// no file was when the sync read the folder (`expected` empty) or where a copy
// of this same book was (`expected` its bytes), never over another book.
struct ReplaceableFile {
    bool allowed;
    std::optional<std::string_view> expected;
};

// The managed folder as a sync reads it: each book by the id inside its file,
// and every file read, by file name.
struct LocalLibrary {
    LocalLibrary() = default;
    LocalLibrary(LocalLibrary&&) = default;
    LocalLibrary& operator=(LocalLibrary&&) = default;
    LocalLibrary(const LocalLibrary&) = delete; // `by_content` points into `files`

    std::map<std::string, LocalBook> books;
    std::map<std::string, LocalFile> files;

    [[nodiscard]] const std::string& bytes_of(const std::string& book_id) const
    {
        return files.at(books.at(book_id).file_name).bytes;
    }
    [[nodiscard]] const std::string& hash_of(const std::string& book_id) const
    {
        return files.at(books.at(book_id).file_name).hash;
    }
    [[nodiscard]] ReplaceableFile replaceable(const std::string& file_name, const std::string& book_id) const;

    // The id inside a local file holding exactly `bytes`, if one was read:
    // a Drive copy equal to a local file needs no second decryption.
    [[nodiscard]] const std::string* book_id_of(std::string_view bytes) const;

    std::unordered_multimap<std::size_t, const LocalFile*> by_content;
};

// Whether a directory entry is read as a book file: a stem of 1 to 128 of
// A-Z, a-z, 0-9, "-" and "_", then ".qbk", and not the legacy book file.
[[nodiscard]] bool is_sync_book_file_name(std::string_view name);

// Reads every book file of `folder` in directory order. A later file whose
// content names an id already read replaces the earlier one. Fails with the
// operating system's text or the text of `book_identity`.
[[nodiscard]] Result<LocalLibrary> read_local_library(const std::filesystem::path& folder);

// Both sets' ids once each, ascending by byte value.
template <typename Local, typename Remote>
[[nodiscard]] std::vector<std::string> sync_book_ids(const Local& local, const Remote& remote)
{
    std::set<std::string> ids;
    for (const auto& entry : local)
        ids.insert(entry.first);
    for (const auto& entry : remote)
        ids.insert(entry.first);
    return {ids.begin(), ids.end()};
}

enum class SyncRow {
    Excluded = 1,   // nothing
    OnlyLocal,      // upload
    OnlyInDrive,    // download
    Identical,      // rename in Drive when the name is stale
    ChangedInDrive, // download over the local copy
    ChangedHere,    // upload over the Drive copy
    Conflict,       // report
};

struct SyncDecision {
    SyncRow row;
    std::optional<std::string> local_hash;  // computed only where the decision needed it
    std::optional<std::string> remote_hash;
};

// The first row of the table whose test holds. Hashes are computed only for
// copies that differ; `local_hash`, when given, is the local copy's, already
// worked out.
[[nodiscard]] SyncDecision decide_sync_row(bool excluded, const std::string* local_bytes,
    const std::string* remote_bytes, const std::string* base_hash, const std::string* local_hash = nullptr);

struct GoogleDriveConflict {
    std::string book_id;
    std::string title;
};

struct GoogleDriveSyncResult {
    unsigned downloaded = 0;
    std::vector<GoogleDriveConflict> conflicts;
};

// The reply, keys in the order `downloaded`, `conflicts` (`book_id`, `title`
// in each conflict), and its compact text.
[[nodiscard]] Json sync_result_value(const GoogleDriveSyncResult& result);
[[nodiscard]] std::string sync_result_json(const GoogleDriveSyncResult& result);

} // namespace quorvel
