// Hands a Drive command's network work to the long-running pool and waits for
// it, telling the work's own failure apart from a task that did not complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/runtime.h"

namespace quorvel {

// The outer failure is the runtime's text for a task that ended abnormally;
// the inner result is the work's own.
template <typename T>
[[nodiscard]] Result<Result<T>> run_drive_task(std::function<Result<T>()> work)
{
    return run_long_running<Result<T>>(
        [work = std::move(work)]() -> Result<Result<T>> { return Result<Result<T>>(std::in_place, work()); });
}

// The same, with a failed task reported as `failed_prefix` and its text.
template <typename T>
[[nodiscard]] Result<T> run_drive_worker(std::string_view failed_prefix, std::function<Result<T>()> work)
{
    auto outcome = run_drive_task<T>(std::move(work));
    if (!outcome)
        return failure(std::string(failed_prefix) + outcome.error());
    return std::move(*outcome);
}

} // namespace quorvel
