/*
 * Keeps the file of what this device remembers about Drive, and the list of syncs under way.
 * StateReader parses the file from nlohmann's SAX events, so that a repeated record key fails the
 * read; serialize writes the three keys back in a fixed order. load turns any failure into the
 * defaults. apply_google_drive_sync_state_changes reloads the file, merges a SyncStateChanges and
 * saves, all under one process-wide mutex. That mutex also guards RunningSyncs: a RunningSync adds
 * its serial when built and removes it when destroyed, which wakes wait_for_running_syncs.
 */
#include "drive/sync_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/files.h"
#include "storage/config.h"

namespace quorvel {

namespace {

using Json = nlohmann::json;

// Reads the record straight from the parser's events, so that a repeated
// key of the record is seen (a parsed object would have kept only one).
class StateReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Nothing is returned without a "files" member; "excluded_books" and "auto_sync" may be absent
    // and then keep their defaults.
    std::optional<GoogleDriveSyncState> read(std::string_view text)
    {
        // The parser skips a byte-order mark and takes a NUL byte for the end
        // of its input; neither belongs in the file.
        if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
            return std::nullopt;
        // With strict set, only white space may follow the object, and any handler that returns
        // false stops the parse and makes this false.
        const bool complete = Json::sax_parse(text.begin(), text.end(), this, Json::input_format_t::json, true);
        if (!complete || !m_seen_files)
            return std::nullopt;
        return std::move(m_state);
    }

    // Null and numbers count as Other: they pass only as the value of an unknown key or inside a
    // skipped container; at the top level, scalar refuses them.
    bool null() { return scalar(Value::Other, nullptr, false); }
    bool boolean(bool value) { return scalar(Value::Boolean, nullptr, value); }
    bool number_integer(number_integer_t) { return scalar(Value::Other, nullptr, false); }
    bool number_unsigned(number_unsigned_t) { return scalar(Value::Other, nullptr, false); }
    bool number_float(number_float_t, const string_t&) { return scalar(Value::Other, nullptr, false); }
    bool string(string_t& value) { return scalar(Value::String, &value, false); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return start_container(true); }
    bool start_array(std::size_t) { return start_container(false); }
    bool end_object()
    {
        m_contexts.pop_back();
        return true;
    }
    bool end_array()
    {
        m_contexts.pop_back();
        return true;
    }
    bool key(string_t& name)
    {
        // Inside "files" a key is held until its string value arrives; a book id repeated there is
        // not refused, and the later hash wins.
        if (m_contexts.back() == Context::Files) {
            m_files_key = std::move(name);
            return true;
        }
        if (m_contexts.back() != Context::Record)
            return true;
        bool* seen = nullptr;
        if (name == "files") {
            m_field = Field::Files;
            seen = &m_seen_files;
        } else if (name == "excluded_books") {
            m_field = Field::Excluded;
            seen = &m_seen_excluded;
        } else if (name == "auto_sync") {
            m_field = Field::AutoSync;
            seen = &m_seen_auto_sync;
        } else {
            m_field = Field::Other;
            return true;
        }
        // A known record key seen twice fails the whole read, while an unknown key may repeat
        // freely.
        if (*seen)
            return false;
        *seen = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Context { Record, Files, Excluded, Skipped };
    enum class Field { Files, Excluded, AutoSync, Other };
    enum class Value { String, Boolean, Other };

    // The record is the one top-level object; in it, "files" is an object and
    // "excluded_books" an array, and any other member's containers are skipped.
    bool start_container(bool object)
    {
        if (m_contexts.empty()) {
            if (!object)
                return false;
            m_contexts.push_back(Context::Record);
            return true;
        }
        switch (m_contexts.back()) {
        case Context::Record:
            // Example: "files":{…} opens Files and "excluded_books":[…] opens Excluded; "files":[]
            // or "auto_sync":{} fails; "extra":[[1]] opens Skipped, and its inner array opens
            // another Skipped.
            if (m_field == (object ? Field::Files : Field::Excluded)) {
                m_contexts.push_back(object ? Context::Files : Context::Excluded);
                return true;
            }
            if (m_field == Field::Other) {
                m_contexts.push_back(Context::Skipped);
                return true;
            }
            return false;
        case Context::Skipped:
            m_contexts.push_back(Context::Skipped);
            return true;
        case Context::Files:
        case Context::Excluded:
            return false;
        }
        return false;
    }

    bool scalar(Value kind, string_t* text, bool flag)
    {
        if (m_contexts.empty())
            return false;
        switch (m_contexts.back()) {
        case Context::Record:
            // auto_sync must be true or false, and a scalar given directly as "files" or
            // "excluded_books" fails, since only Field::Other passes here.
            if (m_field == Field::AutoSync && kind == Value::Boolean) {
                m_state.auto_sync = flag;
                return true;
            }
            return m_field == Field::Other;
        case Context::Files:
            if (kind != Value::String)
                return false;
            m_state.files[std::move(m_files_key)] = std::move(*text);
            return true;
        case Context::Excluded:
            if (kind != Value::String)
                return false;
            m_state.excluded_books.insert(std::move(*text));
            return true;
        case Context::Skipped:
            return true;
        }
        return false;
    }

    GoogleDriveSyncState m_state;
    std::vector<Context> m_contexts;
    Field m_field = Field::Other;
    std::string m_files_key;
    bool m_seen_files = false;
    bool m_seen_excluded = false;
    bool m_seen_auto_sync = false;
};

Result<std::filesystem::path> sync_state_path(const AppDirs& app)
{
    auto path = QV_TRY(config_path(app));
    path.replace_filename(kSyncStateFileName);
    return path;
}

std::mutex& sync_state_mutex()
{
    // One mutex for the whole process, shared by every state-file update and by the running-sync
    // registry.
    static std::mutex mutex;
    return mutex;
}

// The syncs running now, under the same lock: serial -> book id, empty for
// the whole library.
struct RunningSyncs {
    // Serials only grow, so a serial below a remembered next_serial marks a sync that started
    // before that moment.
    std::uint64_t next_serial = 0;
    std::map<std::uint64_t, std::string> running;
    std::condition_variable ended;
};

RunningSyncs& running_syncs()
{
    static RunningSyncs syncs;
    return syncs;
}

std::uint64_t start_sync(std::string_view book_id)
{
    const std::lock_guard lock(sync_state_mutex());
    auto& syncs = running_syncs();
    const std::uint64_t serial = syncs.next_serial++;
    syncs.running.emplace(serial, book_id);
    return serial;
}

} // namespace

std::string serialize_google_drive_sync_state(const GoogleDriveSyncState& state)
{
    Json files = Json::object();
    for (const auto& [book_id, hash] : state.files)
        files[book_id] = hash;
    Json excluded = Json::array();
    for (const auto& book_id : state.excluded_books)
        excluded.push_back(book_id);
    // Written by hand so the keys keep their order; the values are dumped
    // with invalid UTF-8 replaced rather than thrown over.
    const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    // Example output: {"files":{"a":"h"},"excluded_books":["b"],"auto_sync":false}; the object and
    // the set give their entries in ascending order.
    return "{\"files\":" + dump(files) + ",\"excluded_books\":" + dump(excluded)
        + ",\"auto_sync\":" + (state.auto_sync ? "true" : "false") + "}";
}

std::optional<GoogleDriveSyncState> parse_google_drive_sync_state(std::string_view text)
{
    StateReader reader;
    return reader.read(text);
}

GoogleDriveSyncState load_google_drive_sync_state(const AppDirs& app)
{
    // A missing config path, a missing or unreadable file and text the reader refuses all give the
    // default state, which the next save then writes over the file.
    const auto path = sync_state_path(app);
    if (!path)
        return {};
    const auto text = read_file(*path);
    if (!text)
        return {};
    return parse_google_drive_sync_state(*text).value_or(GoogleDriveSyncState {});
}

Status save_google_drive_sync_state(const AppDirs& app, const GoogleDriveSyncState& state)
{
    const auto path = QV_TRY(sync_state_path(app));
    return atomic_write(path, serialize_google_drive_sync_state(state));
}

void SyncStateChanges::set_base_hash(std::string_view book_id, std::string hash)
{
    // The last call for a book wins; drop_base_hash stores an empty value, so that apply_to erases
    // the entry.
    m_base_hashes.insert_or_assign(std::string(book_id), std::move(hash));
}

void SyncStateChanges::set_synced_base_hash(std::string_view book_id, std::string hash)
{
    m_synced_base_hashes.insert_or_assign(std::string(book_id), std::move(hash));
}

void SyncStateChanges::drop_base_hash(std::string_view book_id)
{
    m_base_hashes.insert_or_assign(std::string(book_id), std::nullopt);
}

void SyncStateChanges::exclude(std::string_view book_id)
{
    m_excluded.insert_or_assign(std::string(book_id), true);
}

void SyncStateChanges::include(std::string_view book_id)
{
    m_excluded.insert_or_assign(std::string(book_id), false);
}

void SyncStateChanges::set_auto_sync(bool enabled)
{
    m_auto_sync = enabled;
}

void SyncStateChanges::apply_to(GoogleDriveSyncState& state) const
{
    // Plain base hashes and exclusions go first, so the synced hashes are then checked against the
    // exclusions as they stand now, from the file and from this change set. Example: a sync
    // records "a" while a remove has meanwhile excluded "a"; the file lists "a" as excluded, so
    // the sync's hash is not written.
    for (const auto& [book_id, hash] : m_base_hashes) {
        if (hash)
            state.files.insert_or_assign(book_id, *hash);
        else
            state.files.erase(book_id);
    }
    for (const auto& [book_id, excluded] : m_excluded) {
        if (excluded)
            state.excluded_books.insert(book_id);
        else
            state.excluded_books.erase(book_id);
    }
    if (m_auto_sync)
        state.auto_sync = *m_auto_sync;
    for (const auto& [book_id, hash] : m_synced_base_hashes) {
        if (!state.excluded_books.contains(book_id))
            state.files.insert_or_assign(book_id, hash);
    }
}

Status apply_google_drive_sync_state_changes(const AppDirs& app, const SyncStateChanges& changes)
{
    // Loading inside the lock means two overlapping operations each merge into the latest file,
    // rather than one saving an older copy over the other's changes.
    const std::lock_guard lock(sync_state_mutex());
    auto state = load_google_drive_sync_state(app);
    changes.apply_to(state);
    return save_google_drive_sync_state(app, state);
}

bool google_drive_book_excluded(const AppDirs& app, std::string_view book_id)
{
    // The file is read again on each call, so an exclusion made after a sync began is seen.
    return load_google_drive_sync_state(app).excluded_books.contains(std::string(book_id));
}

RunningSync::RunningSync()
    : m_serial(start_sync({}))
{
}

RunningSync::RunningSync(std::string_view book_id)
    : m_serial(start_sync(book_id))
{
}

RunningSync::~RunningSync()
{
    // Every waiter is woken and checks its own condition again, since any one end may be the last
    // one it was waiting for.
    const std::lock_guard lock(sync_state_mutex());
    auto& syncs = running_syncs();
    syncs.running.erase(m_serial);
    syncs.ended.notify_all();
}

void wait_for_running_syncs(std::string_view book_id)
{
    std::unique_lock lock(sync_state_mutex());
    auto& syncs = running_syncs();
    // Example: serials 0 (whole library) and 1 (book "a") are running and next_serial is 2. A wait
    // for "b" waits only for serial 0, and a sync that starts during the wait gets serial 2 or
    // more and is ignored.
    const std::uint64_t started_before = syncs.next_serial;
    syncs.ended.wait(lock, [&] {
        return std::none_of(syncs.running.begin(), syncs.running.end(), [&](const auto& sync) {
            return sync.first < started_before && (sync.second.empty() || sync.second == book_id);
        });
    });
}

} // namespace quorvel
