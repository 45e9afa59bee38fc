/*
 * Builds the application context on its own thread with an 8 MiB stack and waits for it, exiting
 * with status 101 if creation fails. run then points the context at a read-ahead that lives on its
 * own stack, names the program for GLib, starts GTK and the shell, and begins decrypting books
 * while the page loads. After the GTK loop ends, it takes any pending read, so the read finishes
 * before the process exits.
 */
#include "app/run.h"

#include "app/commands.h"
#include "base/handles.h"
#include "base/os_error.h"
#include "base/read_ahead.h"
#include "shell/app_context.h"
#include "shell/embedded_assets.h"
#include "shell/window.h"
#include "storage/book_prefetch.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quorvel {

namespace {

constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;
constexpr const char* kStartupThreadName = "gen-app-context";

// Passed to the thread by pointer; context stays empty until the thread writes a result into it.
struct StartupJob {
    std::span<const EmbeddedAsset> assets;
    std::optional<Result<AppContext>> context;
};

[[noreturn]] void fatal_main(const std::string& message)
{
    std::fprintf(stderr, "thread 'main' failed at %s:\n%s\n", __FILE__, message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

// Any exception is caught and turned into a failure, so none escapes the thread function.
void* build_context(void* data)
{
    auto* job = static_cast<StartupJob*>(data);
    pthread_setname_np(pthread_self(), kStartupThreadName);
    try {
        job->context = build_app_context(job->assets, command_table());
    } catch (const std::exception& error) {
        job->context = failure(error.what());
    }
    return nullptr;
}

AppContext build_context_on_startup_thread()
{
    StartupJob job { embedded_assets(), std::nullopt };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStartupStackSize);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal_main("unable to create thread with 8MiB stack: " + os_error_text(error));
    // The join comes before job is read, because job lives on this stack and the thread writes
    // into it.
    pthread_join(thread, nullptr);

    // Both a context that was never set and one that failed exit with status 101.
    if (!job.context || !*job.context) {
        std::fprintf(stderr, "thread '%s' failed: %s\n", kStartupThreadName,
            job.context ? job.context->error().c_str() : "no context");
        std::fprintf(stderr, "the generated application context failed during creation\n");
        std::fflush(stderr);
        std::exit(101);
    }
    return std::move(**job.context);
}

} // namespace

int run()
{
    // Outlives the shell, which hands it to the commands.
    ReadAhead read_ahead;
    AppContext context = build_context_on_startup_thread();
    // Set before start_shell, so the commands it wires up see the read-ahead.
    context.read_ahead = &read_ahead;

    g_set_prgname(context.identity.package_name.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    // Command-line arguments are ignored: GTK sees none.
    GErrorSlot error;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
        // The literal fallback covers both an empty GError message and a missing one.
        std::string message = error.message("cannot open display");
        if (message.empty())
            message = "cannot open display";
        fatal_main("error while running Quorvel: " + message);
    }
    if (const auto started = start_shell(context); !started)
        fatal_main("error while running Quorvel: " + started.error());
    // The page asks for the library once it has loaded; the books are
    // decrypted meanwhile.
    start_book_prefetch(read_ahead, AppDirs {});

    gtk_main();
    // A read still running ends before the process does.
    static_cast<void>(read_ahead.take());
    return 0;
}

} // namespace quorvel
