#include "base/read_ahead.h"

#include <system_error>
#include <utility>

namespace quorvel {

void ReadAhead::start(Job job)
{
    const std::lock_guard lock(m_mutex);
    if (m_read.valid())
        return;
    try {
        m_read = std::async(std::launch::async, [job = std::move(job)]() -> FilesReadAhead {
            try {
                return job();
            } catch (...) {
                // Whatever was not read ahead is read when it is needed.
                return {};
            }
        });
    } catch (const std::system_error&) {
        // No thread to read on: the files are read when they are needed.
    }
}

FilesReadAhead ReadAhead::take()
{
    std::future<FilesReadAhead> read;
    {
        const std::lock_guard lock(m_mutex);
        read = std::move(m_read);
    }
    if (!read.valid())
        return {};
    return read.get();
}

} // namespace quorvel
