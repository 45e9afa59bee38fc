#include "drive/sync_plan.h"

#include "base/files.h"
#include "base/json_text.h"
#include "storage/books.h"

namespace quorvel {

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
    if (!name.ends_with(suffix) || name == kLegacyBookFileName)
        return false;
    return is_valid_book_id(name.substr(0, name.size() - suffix.size()));
}

Result<LocalLibrary> read_local_library(const std::filesystem::path& folder)
{
    LocalLibrary library;
    // The listing keeps names whose extension is exactly "qbk"; a name that
    // is not UTF-8 can never pass the stem rule, which allows ASCII only.
    for (auto& name : QV_TRY(book_file_names(folder))) {
        if (!is_sync_book_file_name(name))
            continue;
        auto bytes = QV_TRY(read_file(folder / name));
        auto identity = QV_TRY(book_identity(bytes));
        library.books.insert_or_assign(identity.id, LocalBook { std::move(identity.title), name });
        library.files.insert_or_assign(std::move(name), LocalFile { std::move(identity.id), std::move(bytes) });
    }
    for (const auto& [name, file] : library.files)
        library.by_content.emplace(std::hash<std::string_view> {}(file.bytes), &file);
    return library;
}

SyncDecision decide_sync_row(bool excluded, const std::string* local_bytes, const std::string* remote_bytes,
    const std::string* base_hash)
{
    if (excluded)
        return { SyncRow::Excluded, {}, {} };
    if (!remote_bytes)
        return { SyncRow::OnlyLocal, {}, {} };
    if (!local_bytes)
        return { SyncRow::OnlyInDrive, {}, {} };
    if (*local_bytes == *remote_bytes)
        return { SyncRow::Identical, {}, {} };
    SyncDecision decision { SyncRow::Conflict, content_hash(*local_bytes), {} };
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
