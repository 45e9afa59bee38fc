/*
 * Reads, replaces, copies and checks files through POSIX calls, and reports failures as the
 * system's error text. A small owner class closes each descriptor on every return path. Its close
 * method lets a write report a failing close. read_file returns its bytes together with the
 * identity taken from the same open descriptor, so a caller can later compare it with
 * file_identity.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/crypto.h"
#include "base/os_error.h"

namespace quorvel {

namespace {

// Owns one descriptor; a negative value means none, and the destructor closes only a valid one.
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
        // The member is cleared first so that the destructor never closes it a second time; EINTR
        // is not reported as a failure.
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        if (::close(descriptor) != 0 && errno != EINTR)
            return failure(os_error_text(errno));
        return {};
    }

private:
    int m_descriptor;
};

Status write_all(int descriptor, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t remaining = bytes.size();
    while (remaining > 0) {
        // Each write asks for at most 1 GiB and the loop resumes after short writes; a zero return
        // is reported as EIO so the loop can't spin.
        const ssize_t written = ::write(descriptor, data, std::min<std::size_t>(remaining, 1u << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error_text(errno));
        }
        if (written == 0)
            return failure(os_error_text(EIO));
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
    return {};
}

// Converts the stat fields into the fixed-width fields that FileIdentity compares.
FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity {
        static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec),
        static_cast<std::int64_t>(status.st_ctim.tv_sec),
        static_cast<std::int64_t>(status.st_ctim.tv_nsec),
    };
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path)
{
    FileIdentity ignored;
    return read_file(path, ignored);
}

Result<FileIdentity> file_identity(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failure(os_error_text(errno));
    return identity_of(status);
}

Result<std::string> read_file(const std::filesystem::path& path, FileIdentity& identity)
{
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return failure(os_error_text(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failure(os_error_text(errno));
    // The identity is filled in even when the checks below refuse the file.
    identity = identity_of(status);
    // A folder reads as the system would say; pipes and devices are never read.
    if (S_ISDIR(status.st_mode))
        return failure(os_error_text(EISDIR));
    if (!S_ISREG(status.st_mode))
        return failure(kNotRegularFileMessage);
    if (static_cast<std::uintmax_t>(status.st_size) > kReadFileLimit)
        return failure(kFileTooLargeMessage);

    // One read fills the file; one that grew meanwhile is read on up to the limit.
    std::string bytes;
    std::size_t filled = 0;
    // One byte more than the size, so an unchanged file ends in the first round: for 100 bytes the
    // reads fill 100, and the next read returns 0.
    std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
    while (true) {
        int error = 0;
        bool ended = false;
        // The size argument of the callback is not used: this standard library
        // passes the capacity there.
        bytes.resize_and_overwrite(capacity, [&](char* buffer, std::size_t) {
            // resize_and_overwrite keeps the bytes of the previous round, so reading goes on at
            // `filled`.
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
            return filled;
        });
        if (error != 0)
            return failure(os_error_text(error));
        if (ended)
            break;
        // A file that grew past the limit is refused.
        if (filled > kReadFileLimit)
            return failure(kFileTooLargeMessage);
        // Doubles the buffer up to the limit plus one byte: 101 becomes 202.
        capacity = std::min(capacity * 2, kReadFileLimit + 1);
    }
    bytes.resize(filled);
    return bytes;
}

Status atomic_write(const std::filesystem::path& target, std::string_view bytes, FileMode mode)
{
    std::filesystem::path temporary = target;
    // "notes.md" becomes a temporary such as "notes.<uuid>.tmp" in the same folder, so the rename
    // stays on one file system.
    temporary.replace_extension(random_uuid() + ".tmp");

    // The process umask still applies to 0666.
    const mode_t permissions = mode == FileMode::Private ? 0600 : 0666;
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
    if (!file.valid())
        return failure(os_error_text(errno));
    QV_CHECK(write_all(file.get(), bytes));
    QV_CHECK(file.close());
    // rename replaces `target` in one step; the temporary's permissions become the file's.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failure(os_error_text(errno));
    return {};
}

Status make_directories(const std::filesystem::path& path)
{
    if (path.empty())
        return failure(os_error_text(ENOENT));
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error = errno;
    // On ENOENT the parents are made first, then the folder is tried again: for "a/b/c" where only
    // "a" exists, "a/b" is made, then "a/b/c". The check that the parent differs stops the
    // recursion at the root.
    if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        QV_CHECK(make_directories(path.parent_path()));
        if (::mkdir(path.c_str(), 0777) == 0)
            return {};
        error = errno;
    }
    // Covers EEXIST and a folder that another process made meanwhile; a file of that name still
    // fails.
    if (directory_exists(path))
        return {};
    return failure(os_error_text(error));
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool directory_exists(const std::filesystem::path& path)
{
    // c_str() would end the path at the NUL, so stat would check a different, shorter path.
    if (path.native().find('\0') != std::string::npos)
        return false;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool regular_file_exists(const std::filesystem::path& path)
{
    if (path.native().find('\0') != std::string::npos)
        return false;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Status remove_file_if_present(const std::filesystem::path& path)
{
    if (!path_exists(path))
        return {};
    if (::unlink(path.c_str()) != 0)
        return failure(os_error_text(errno));
    return {};
}

Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!input.valid())
        return failure(os_error_text(errno));
    struct stat status {};
    if (::fstat(input.get(), &status) != 0)
        return failure(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return failure(kNotRegularFileMessage);

    // The mode without file-type bits; open applies it through the umask and only when it creates
    // the file.
    const mode_t permissions = status.st_mode & 07777;
    FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
    if (!output.valid())
        return failure(os_error_text(errno));
    // Sets the source's bits exactly, on a new file or an existing one alike.
    if (::fchmod(output.get(), permissions) != 0)
        return failure(os_error_text(errno));

    while (true) {
        // With no offset given, sendfile advances the input's own position, so each call goes on
        // where the last one stopped, until it returns 0 at the end.
        const ssize_t copied = ::sendfile(output.get(), input.get(), nullptr, 1u << 30);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error_text(errno));
        }
        if (copied == 0)
            break;
    }
    // Returns a failing close as the result of the copy.
    return output.close();
}

} // namespace quorvel
