/*
 * Reads, writes, copies and lists book files through POSIX calls, and takes a book's id and title
 * from its encrypted bytes. A private descriptor owner closes each opened file on every return
 * path, and write_all keeps writing until all bytes are out. book_path uses is_valid_book_id, so a
 * valid id cannot add a separator or dot segment to the path. book_file_names and file_extension
 * share one extension rule. book_identity opens the envelope with the application key and only
 * then reads the JSON inside it.
 */
#include "storage/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>

#include "shell/os_error.h"
#include "storage/base64.h"
#include "storage/crypto.h"
#include "storage/envelope.h"

namespace quorvel::storage {

namespace {

// Owns one descriptor and closes it on destruction unless close() already ran. A negative value
// means "no file", which is what open returns on failure.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }

    // Closes now so that a failure of the close itself can be reported.
    Status close()
    {
        // The descriptor is marked closed before ::close runs, so the destructor never closes it a
        // second time, even when this close fails.
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        // An interrupted close is counted as success. It is neither retried nor reported.
        if (::close(descriptor) != 0 && errno != EINTR)
            return failure(os_error_text(errno));
        return {};
    }

private:
    int m_descriptor;
};

// Resumes after short writes and after signal interruptions. Each call asks for at most 1 GiB, so
// a 3 GiB buffer takes at least three calls.
Status write_all(int descriptor, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(descriptor, data, std::min<std::size_t>(remaining, 1u << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error_text(errno));
        }
        // If a write returned zero bytes without an error, this loop would spin forever, so that
        // case is reported as an I/O error.
        if (written == 0)
            return failure(os_error_text(EIO));
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
    return {};
}

} // namespace

bool is_valid_book_id(std::string_view id)
{
    // Only ASCII letters, digits, '-' and '_' pass. A valid id therefore holds no '/', '.' or NUL
    // and stays a single file name inside the folder.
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
    // For id "abc" in folder "/lib" the result is "/lib/abc.qbk".
    return folder / (std::string(id) + "." + kBookExtension);
}

Result<std::string> read_file(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return failure(os_error_text(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failure(os_error_text(errno));

    // One read fills a regular file; anything longer or unsized grows.
    std::string bytes;
    std::size_t filled = 0;
    // A regular file gets one byte more than its size. For a 10-byte file, 10 bytes are filled and
    // the extra read returns 0 in the same pass. Other files start at 64 KiB.
    std::size_t capacity = S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : 64 * 1024;
    while (true) {
        int error = 0;
        bool ended = false;
        // The size argument of the callback is not used: this standard library
        // passes the capacity there.
        bytes.resize_and_overwrite(capacity, [&](char* buffer, std::size_t) {
            while (filled < capacity) {
                const ssize_t count = ::read(file.get(), buffer + filled, capacity - filled);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0) {
                    error = errno;
                    break;
                }
                if (count == 0) {
                    ended = true;
                    break;
                }
                filled += static_cast<std::size_t>(count);
            }
            // Returning filled keeps only the bytes read so far. resize_and_overwrite keeps
            // existing content, so those bytes carry over into the next, larger buffer.
            return filled;
        });
        if (error != 0)
            return failure(os_error_text(error));
        if (ended)
            break;
        // The buffer filled completely before end of file, as with a growing or unsized file, so
        // it doubles: 64 KiB, then 128 KiB, and so on.
        capacity *= 2;
    }
    bytes.resize(filled);
    return bytes;
}

Status atomic_write(const std::filesystem::path& target, std::string_view bytes)
{
    std::filesystem::path temporary = target;
    // For "book.qbk" this gives "book.<uuid>.qbk" replaced as "book.<uuid>.tmp" in the same
    // folder. Its ".tmp" extension keeps it out of book_file_names.
    temporary.replace_extension(random_uuid() + ".tmp");

    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid())
        return failure(os_error_text(errno));
    QV_CHECK(write_all(file.get(), bytes));
    // The file is closed, and that close is checked, before the rename. A write error that only
    // close reports therefore stops the replacement.
    QV_CHECK(file.close());
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failure(os_error_text(errno));
    return {};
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
    // Parsing with exceptions disabled yields a discarded value on bad JSON instead of throwing.
    const auto record = nlohmann::json::parse(*opened, nullptr, false);
    if (record.is_discarded())
        return failure("Unable to read book metadata");
    // A record that is not an object gets end(), so an array or scalar fails as having no book.
    const auto book = record.is_object() ? record.find("book") : record.end();
    if (book == record.end() || !book->is_object())
        return failure("Unable to locate book metadata");
    const auto id = book->find("id");
    if (id == book->end() || !id->is_string())
        return failure("Unable to locate book id");
    BookIdentity identity;
    identity.id = id->get<std::string>();
    // The id is checked by the same rule book_path uses, so any identity returned here can form a
    // path.
    if (!is_valid_book_id(identity.id))
        return failure(kInvalidBookIdMessage);
    const auto title = book->find("title");
    // A missing or non-string title becomes "Untitled book" instead of a failure.
    identity.title = title != book->end() && title->is_string() ? title->get<std::string>() : "Untitled book";
    return identity;
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat status {};
    // stat follows symlinks, so a dangling symlink counts as absent.
    return ::stat(path.c_str(), &status) == 0;
}

Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return failure(os_error_text(errno));
    struct stat status {};
    if (::fstat(input.get(), &status) != 0)
        return failure(os_error_text(errno));
    // fstat checks the file actually opened, and open follows symlinks, which is why a symlink to
    // a regular file is accepted.
    if (!S_ISREG(status.st_mode))
        return failure("the source path is neither a regular file nor a symlink to a regular file");

    // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions.
    const mode_t permissions = status.st_mode & 07777;
    FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
    if (!output.valid())
        return failure(os_error_text(errno));
    // The mode given to open only applies to a newly created file and is reduced by the umask.
    // fchmod sets the bits in every case.
    if (::fchmod(output.get(), permissions) != 0)
        return failure(os_error_text(errno));

    while (true) {
        // With a null offset, sendfile advances the input's own file position. Each call continues
        // where the last one stopped, up to 1 GiB at a time, until it returns 0 at end of file.
        const ssize_t copied = ::sendfile(output.get(), input.get(), nullptr, 1u << 30);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error_text(errno));
        }
        if (copied == 0)
            break;
    }
    // The output's close result is returned, so an error reported late still surfaces. The input
    // closes in its destructor.
    return output.close();
}

Result<std::vector<std::string>> book_file_names(const std::filesystem::path& folder)
{
    struct DirectoryClose {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    // The closedir deleter closes the directory on every return, including the error returns
    // inside the loop.
    std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return failure(os_error_text(errno));
    std::vector<std::string> names;
    while (true) {
        // A null readdir means either the end of the listing or an error. Only errno tells them
        // apart, so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return failure(os_error_text(errno));
            return names;
        }
        const std::string_view name = entry->d_name;
        // "a.qbk" is kept. ".qbk" (only a leading dot) and "a.b.tmp" are not.
        if (name != "." && name != ".." && file_extension(name) == kBookExtension)
            names.emplace_back(name);
    }
}

std::string_view file_extension(std::string_view file_name)
{
    // For "a.b.qbk" the result is "qbk". For ".qbk" the dot is at index 0, so the result is empty,
    // the same as for a name with no dot.
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return file_name.substr(dot + 1);
}

} // namespace quorvel::storage
