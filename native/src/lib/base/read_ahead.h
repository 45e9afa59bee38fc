// Files read ahead on a thread of their own, handed over once to whoever
// needs them first.
#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/files.h"
#include "base/result.h"

namespace quorvel {

// One file read ahead: which file, in which state, and what reading it gave.
struct ReadAheadFile {
    FileIdentity identity;
    Result<std::string> text;
};

// Files read ahead, by file name.
using FilesReadAhead = std::unordered_map<std::string, ReadAheadFile>;

class ReadAhead {
public:
    using Job = std::function<FilesReadAhead()>;

    // Runs `job` on a thread of its own, unless a read is waiting to be
    // taken. A job that throws, or finds no thread to run on, reads nothing.
    void start(Job job);

    // Waits for the read if it is still running and hands over its files,
    // once; nothing without a start.
    [[nodiscard]] FilesReadAhead take();

private:
    std::mutex m_mutex;
    std::future<FilesReadAhead> m_read;
};

} // namespace quorvel
