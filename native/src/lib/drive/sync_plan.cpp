/*
 * Reads the managed folder into a LocalLibrary and decides, with no network, what a sync does with
 * one book. read_local_library keeps only names that pass is_sync_book_file_name. It reads,
 * identifies and hashes those files in parallel, then fills the maps by id, by file name and by
 * content in directory order. replaceable and book_id_of answer the engine's questions from those
 * maps, and decide_sync_row picks a row by comparing bytes before hashes.
 */
#include "drive/sync_plan.h"

#include "base/files.h"
#include "base/json_text.h"
#include "base/parallel.h"
#include "storage/books.h"

namespace quorvel {

// Example: a download of book "a" to "a.qbk" is allowed with nothing expected when no such file
// was read, refused when "a.qbk" held book "b", and expects the bytes that were read when it held
// "a".
ReplaceableFile LocalLibrary::replaceable(const std::string& file_name, const std::string& book_id) const
{
    const auto found = files.find(file_name);
    if (found == files.end())
        return { true, std::nullopt };
    if (found->second.book_id != book_id)
        return { false, std::nullopt };
    return { true, std::string_view(found->second.bytes) };
}

const std::string* LocalLibrary::book_id_of(std::string_view bytes) const
{
    // The keys are hashes of the bytes, so different files can share a key; each candidate's bytes
    // are compared in full before its id is returned.
    const auto [first, last] = by_content.equal_range(std::hash<std::string_view> {}(bytes));
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second->bytes == bytes)
            return &entry->second->book_id;
    }
    return nullptr;
}

bool is_sync_book_file_name(std::string_view name)
{
    constexpr std::string_view suffix = ".qbk";
    // The legacy file ends with the same suffix, so it is ruled out by its name.
    if (!name.ends_with(suffix) || name == kLegacyBookFileName)
        return false;
    return is_valid_book_id(name.substr(0, name.size() - suffix.size()));
}

Result<LocalLibrary> read_local_library(const std::filesystem::path& folder)
{
    // The listing keeps names whose extension is exactly "qbk"; a name that
    // is not UTF-8 can never pass the stem rule, which allows ASCII only.
    std::vector<std::string> names;
    for (auto& name : QV_TRY(book_file_names(folder))) {
        if (is_sync_book_file_name(name))
            names.push_back(std::move(name));
    }

    // Files are read and opened on several threads; the first failure in
    // directory order is the one reported, as if they were read one by one.
    struct Read {
        // Both results start as failures, so a slot whose earlier step failed never looks
        // successful; their empty texts are never reported, because the merge checks bytes before
        // identity.
        Result<std::string> bytes = failure("");
        Result<BookIdentity> identity = failure("");
        std::string hash;
    };
    std::vector<Read> reads(names.size());
    for_each_in_parallel(names.size(), [&](std::size_t index) {
        Read& read = reads[index];
        read.bytes = read_file(folder / names[index]);
        if (read.bytes)
            read.identity = book_identity(*read.bytes);
        if (read.identity)
            read.hash = content_hash(*read.bytes);
    });

    LocalLibrary library;
    for (std::size_t index = 0; index < names.size(); ++index) {
        Read& read = reads[index];
        // Walking the slots by index rather than by finishing order makes the reported failure the
        // first one in directory order.
        if (!read.bytes)
            return failure(std::move(read.bytes.error()));
        if (!read.identity)
            return failure(std::move(read.identity.error()));
        // A later file naming an id already read takes over its `books` entry, but the earlier
        // file stays in `files` and `by_content` under its own name.
        library.books.insert_or_assign(read.identity->id, LocalBook { std::move(read.identity->title), names[index] });
        library.files.insert_or_assign(std::move(names[index]),
            LocalFile { std::move(read.identity->id), std::move(*read.bytes), std::move(read.hash) });
    }
    // Built only once `files` is complete, because it holds pointers to map nodes; these stay put
    // on insertion and when the library is moved.
    for (const auto& [name, file] : library.files)
        library.by_content.emplace(std::hash<std::string_view> {}(file.bytes), &file);
    return library;
}

SyncDecision decide_sync_row(bool excluded, const std::string* local_bytes, const std::string* remote_bytes,
    const std::string* base_hash, const std::string* local_hash)
{
    if (excluded)
        return { SyncRow::Excluded, {}, {} };
    if (!remote_bytes)
        return { SyncRow::OnlyLocal, {}, {} };
    if (!local_bytes)
        return { SyncRow::OnlyInDrive, {}, {} };
    if (*local_bytes == *remote_bytes)
        return { SyncRow::Identical, {}, {} };
    // Hashes are worked out only past this point, where the copies differ. Example: with base
    // "h1", a local hash of "h1" means the local copy is unchanged, so the row is ChangedInDrive
    // and the remote copy is never hashed. A remote hash of "h1" gives ChangedHere. With no base,
    // or when neither hash matches it, the row stays Conflict.
    SyncDecision decision { SyncRow::Conflict, local_hash ? *local_hash : content_hash(*local_bytes), {} };
    if (base_hash && *base_hash == *decision.local_hash) {
        decision.row = SyncRow::ChangedInDrive;
        return decision;
    }
    decision.remote_hash = content_hash(*remote_bytes);
    if (base_hash && *base_hash == *decision.remote_hash)
        decision.row = SyncRow::ChangedHere;
    return decision;
}

Json sync_result_value(const GoogleDriveSyncResult& result)
{
    Json conflicts = Json::array();
    for (const auto& conflict : result.conflicts)
        conflicts.push_back(Json { { "book_id", conflict.book_id }, { "title", conflict.title } });
    return Json { { "downloaded", result.downloaded }, { "conflicts", std::move(conflicts) } };
}

std::string sync_result_json(const GoogleDriveSyncResult& result)
{
    return to_json_text(sync_result_value(result));
}

} // namespace quorvel
