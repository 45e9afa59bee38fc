/*
 * Runs tasks on two GLib thread pools created on first use, a bounded worker pool and an unbounded
 * long-running pool, and on the main loop. Each task travels as a heap-allocated std::function
 * that the receiving side deletes. Worker threads mark themselves, so that a WorkerWait can widen
 * the worker pool by one for as long as it lives.
 */
#include "base/runtime.h"

#include "base/handles.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quorvel {

namespace {

using Task = std::function<void()>;

void run_task(gpointer data, gpointer)
{
    // Owning the task here deletes it once it has run.
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    (*task)();
}

GThreadPool* make_pool(int max_threads)
{
    GErrorSlot error;
    GThreadPool* pool = g_thread_pool_new(run_task, nullptr, max_threads, FALSE, error.out());
    if (!pool)
        g_error("cannot create a thread pool: %s", error.message().c_str());
    return pool;
}

GThreadPool* worker_pool()
{
    // At least four threads, or one per processor when there are more: 2 processors give 4 and 12
    // give 12.
    static GThreadPool* pool = make_pool(static_cast<int>(std::max(4u, g_get_num_processors())));
    return pool;
}

GThreadPool* long_running_pool()
{
    // A limit of -1 puts no bound on the number of threads.
    static GThreadPool* pool = make_pool(-1);
    return pool;
}

thread_local bool t_on_worker = false;

std::mutex& worker_pool_size_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void resize_worker_pool(int change)
{
    // The lock keeps reading and setting the maximum together, so two waits that start or end at
    // once cannot lose a change.
    const std::lock_guard lock(worker_pool_size_mutex());
    GThreadPool* pool = worker_pool();
    g_thread_pool_set_max_threads(pool, g_thread_pool_get_max_threads(pool) + change, nullptr);
}

void push(GThreadPool* pool, Task task)
{
    g_thread_pool_push(pool, new Task(std::move(task)), nullptr);
}

} // namespace

void spawn_worker(std::function<void()> task)
{
    push(worker_pool(), [task = std::move(task)] {
        t_on_worker = true;
        task();
    });
}

WorkerWait::WorkerWait()
    : m_on_worker(t_on_worker)
{
    if (m_on_worker)
        resize_worker_pool(1);
}

WorkerWait::~WorkerWait()
{
    if (m_on_worker)
        resize_worker_pool(-1);
}

void spawn_long_running(std::function<void()> task)
{
    push(long_running_pool(), std::move(task));
}

void post_to_main_thread(std::function<void()> task)
{
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

} // namespace quorvel
