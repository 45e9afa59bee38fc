#include "storage/books.h"

#include <dirent.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/os_error.h"
#include "storage/envelope.h"

namespace quorvel {

bool is_valid_book_id(std::string_view id)
{
    if (id.empty() || id.size() > 128)
        return false;
    for (const char character : id) {
        const bool allowed = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_';
        if (!allowed)
            return false;
    }
    return true;
}

Result<std::filesystem::path> book_path(const std::filesystem::path& folder, std::string_view id)
{
    if (!is_valid_book_id(id))
        return failure(kInvalidBookIdMessage);
    return folder / (std::string(id) + "." + kBookExtension);
}

std::string content_hash(std::string_view bytes)
{
    return base64_encode(sha256(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
}

Result<BookIdentity> book_identity(std::string_view bytes)
{
    auto opened = open_with_application_key(bytes);
    if (!opened) {
        return failure(opened.error().stage == OpenFailure::Parse ? "Unable to read encrypted book metadata"
                                                                  : "Unable to decrypt encrypted book metadata");
    }
    const auto record = nlohmann::json::parse(*opened, nullptr, false);
    if (record.is_discarded())
        return failure("Unable to read book metadata");
    const auto book = record.is_object() ? record.find("book") : record.end();
    if (book == record.end() || !book->is_object())
        return failure("Unable to locate book metadata");
    const auto id = book->find("id");
    if (id == book->end() || !id->is_string())
        return failure("Unable to locate book id");
    BookIdentity identity;
    identity.id = id->get<std::string>();
    if (!is_valid_book_id(identity.id))
        return failure(kInvalidBookIdMessage);
    const auto title = book->find("title");
    identity.title = title != book->end() && title->is_string() ? title->get<std::string>() : "Untitled book";
    return identity;
}

Result<std::vector<std::string>> book_file_names(const std::filesystem::path& folder)
{
    struct DirectoryClose {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return failure(os_error_text(errno));
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return failure(os_error_text(errno));
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && file_extension(name) == kBookExtension)
            names.emplace_back(name);
    }
}

std::string_view file_extension(std::string_view file_name)
{
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return file_name.substr(dot + 1);
}

} // namespace quorvel
