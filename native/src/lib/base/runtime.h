// The async runtime: a pool of worker threads for asynchronous command bodies
// and embedded-file requests, and a separate pool for long-running work such
// as network transfers, so those never starve the workers. Both pools are
// created on first use.
#pragma once

#include <functional>
#include <future>
#include <string>

#include "base/result.h"

namespace quorvel {

void spawn_worker(std::function<void()> task);
void spawn_long_running(std::function<void()> task);

// Lets the worker pool start one thread more while a worker waits for
// long-running work, so that waiting command bodies never hold back the
// embedded files and the other asynchronous commands. Does nothing on a
// thread outside the worker pool.
class WorkerWait {
public:
    WorkerWait();
    ~WorkerWait();
    WorkerWait(const WorkerWait&) = delete;
    WorkerWait& operator=(const WorkerWait&) = delete;

private:
    bool m_on_worker;
};

// Runs `work` on the long-running pool and waits for it, giving up the
// caller's place in the worker pool meanwhile. A task that ends by
// an exception is reported as a failure carrying the exception's text.
template <typename T>
Result<T> run_long_running(std::function<Result<T>()> work)
{
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    spawn_long_running([promise, work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (const std::exception& error) {
            promise->set_value(failure(std::string("task failed: ") + error.what()));
        } catch (...) {
            promise->set_value(failure("task failed"));
        }
    });
    const WorkerWait wait;
    return future.get();
}

// Calls `task` on the main thread in a later turn of the event loop.
void post_to_main_thread(std::function<void()> task);

} // namespace quorvel
