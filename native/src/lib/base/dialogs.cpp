/*
 * Shows a folder or save-file dialog and returns the chosen path. It first asks the desktop
 * portal's FileChooser over a private session-bus connection, waiting on its own main context for
 * the Response signal. If the portal can't be reached or refuses the call, it runs zenity or
 * kdialog from PATH instead. A portal dialog that the user dismisses ends the request without a
 * fallback. PortalWait is the state that the signal callbacks share with the waiting loop.
 */
#include "base/dialogs.h"

#include "base/handles.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// What the portal's dialog came to: it may not be reachable at all.
enum class PortalOutcome { Unavailable, Chosen, Dismissed };

// Filled in by on_response and on_closed through the user-data pointer; `finished` ends the wait,
// and `path` is set only together with `chosen`.
struct PortalWait {
    bool finished = false;
    bool chosen = false;
    std::optional<std::filesystem::path> path;
};

// Handles the portal's Response signal, whose body is a response code and a dictionary of results;
// only code 0 is an accepted choice.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
    gpointer data)
{
    auto& wait = *static_cast<PortalWait*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    VariantPtr owned_results(results);
    // Set before the code is checked, so any answer, a cancel included, ends the waiting loop.
    wait.finished = true;
    if (response != 0)
        return;
    const gchar** borrowed = nullptr;
    // The "^a&s" form yields a newly allocated array of strings borrowed from `results`, so only
    // the array is freed here, before `owned_results` drops the variant.
    const bool found = g_variant_lookup(results, "uris", "^a&s", &borrowed);
    // The array is the caller's; its strings still belong to the variant.
    GFreePtr<const gchar*> uris(borrowed);
    // Only the first URI is used; a dialog here picks one item.
    if (found && uris && uris.get()[0]) {
        GObjectPtr<GFile> file(g_file_new_for_uri(uris.get()[0]));
        GStringPtr path(g_file_get_path(file.get()));
        // g_file_get_path gives null for a URI with no local path; the wait then ends with nothing
        // chosen and counts as dismissed.
        if (path) {
            wait.chosen = true;
            wait.path = std::filesystem::path(path.get());
        }
    }
}

// A lost connection ends the wait as well, so the loop in run_portal_dialog can't block forever on
// a Response that will never come.
void on_closed(GDBusConnection*, gboolean, GError*, gpointer data)
{
    static_cast<PortalWait*>(data)->finished = true;
}

// Makes `context` the thread's default for as long as it lives, so that the
// private connection delivers its signals there and nowhere else.
class ThreadContext {
public:
    // run_portal_dialog builds this before the connection, so the connection and its signal
    // subscriptions take this context as their default.
    ThreadContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context.get());
    }
    // Declared first in run_portal_dialog, so it is popped last, after the connection has been
    // released.
    ~ThreadContext() { g_main_context_pop_thread_default(m_context.get()); }
    GMainContext* get() const { return m_context.get(); }

private:
    GMainContextPtr m_context;
};

// A filter as the portal takes it: (label, [(0 for a glob, pattern)]).
GVariant* portal_filter(const FileFilter& filter)
{
    // Every pattern is sent with type 0, so `filter.pattern` is taken as a glob such as "*.md".
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    g_variant_builder_add(&patterns, "(us)", 0u, filter.pattern.c_str());
    return g_variant_new("(sa(us))", filter.label.c_str(), &patterns);
}

GVariant* portal_filters(const FileFilter& filter)
{
    GVariant* one = portal_filter(filter);
    // Wraps the one filter in an array of the same tuple type, the shape the "filters" option
    // takes.
    return g_variant_new_array(G_VARIANT_TYPE("(sa(us))"), &one, 1);
}

// `token` becomes "handle_token", which fixes the request object path that run_portal_dialog has
// already subscribed to. A folder choice goes to OpenFile with "directory" set.
GVariant* portal_parameters(const FileDialogRequest& request, const std::string& token)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    switch (request.kind) {
    case FileDialogKind::ChooseFolder:
        g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
        break;
    case FileDialogKind::SaveFile:
        if (!request.suggested_name.empty())
            g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.suggested_name.c_str()));
        if (request.filter) {
            g_variant_builder_add(&options, "{sv}", "filters", portal_filters(*request.filter));
            g_variant_builder_add(&options, "{sv}", "current_filter", portal_filter(*request.filter));
        }
        break;
    }
    // The empty first string leaves the parent window unset.
    return g_variant_new("(ssa{sv})", "", request.title.c_str(), &options);
}

// Returns Unavailable when the bus or the call fails, so the caller can fall back. Otherwise it
// blocks until the dialog answers or the connection closes, and sets `chosen` only on Chosen.
PortalOutcome run_portal_dialog(const FileDialogRequest& request, std::optional<std::filesystem::path>& chosen)
{
    ThreadContext context;
    GErrorSlot error;
    GStringPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address)
        return PortalOutcome::Unavailable;
    // A private connection: the dialog's wait must not share its signal
    // dispatch with anything else, and its loss must not end the process.
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!connection)
        return PortalOutcome::Unavailable;

    // The request path uses the unique name without its colon and with dots as underscores:
    // ":1.42" becomes "1_42".
    std::string sender = g_dbus_connection_get_unique_name(connection.get());
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& character : sender) {
        if (character == '.')
            character = '_';
    }
    const std::string token = "quorvel" + std::to_string(g_random_int());
    // For example "/org/freedesktop/portal/desktop/request/1_42/quorvel123456".
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;

    PortalWait wait;
    const gulong closed_handler = g_signal_connect(connection.get(), "closed", G_CALLBACK(on_closed), &wait);
    // Subscribe before calling so that a quick answer is not missed.
    guint subscription = g_dbus_connection_signal_subscribe(connection.get(), kPortalName, kRequestInterface,
        "Response", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_response, &wait, nullptr);

    const char* method = request.kind == FileDialogKind::SaveFile ? "SaveFile" : "OpenFile";
    VariantPtr reply(g_dbus_connection_call_sync(connection.get(), kPortalName, kPortalPath, kFileChooserInterface,
        method, portal_parameters(request, token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        error.out()));
    // The handler and subscription refer to the local `wait`, so both are removed before
    // returning.
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        g_signal_handler_disconnect(connection.get(), closed_handler);
        return PortalOutcome::Unavailable;
    }
    // Older portals answer with a handle of their own choosing.
    const gchar* returned = nullptr;
    g_variant_get(reply.get(), "(&o)", &returned);
    // The subscription is moved to the returned path so the Response is matched there.
    if (returned && handle != returned) {
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        handle = returned;
        subscription = g_dbus_connection_signal_subscribe(connection.get(), kPortalName, kRequestInterface,
            "Response", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
    }

    // Dispatches only this thread's private context, so only this connection's callbacks run while
    // waiting.
    while (!wait.finished)
        g_main_context_iteration(context.get(), TRUE);

    g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    g_signal_handler_disconnect(connection.get(), closed_handler);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!wait.chosen)
        return PortalOutcome::Dismissed;
    // wait.path is always set when `chosen` is true.
    chosen = std::move(wait.path);
    return PortalOutcome::Chosen;
}

// The first element is only the program's name; run_fallback_dialog replaces it with the path
// found on PATH. Any program other than zenity gets kdialog's syntax.
std::vector<std::string> fallback_arguments(const std::string& program, const FileDialogRequest& request)
{
    std::vector<std::string> arguments {program};
    if (program == "zenity") {
        arguments.push_back("--file-selection");
        if (!request.title.empty())
            arguments.push_back("--title=" + request.title);
        if (request.kind == FileDialogKind::ChooseFolder) {
            arguments.push_back("--directory");
        } else {
            arguments.push_back("--save");
            // Without it zenity replaces an existing file without asking.
            arguments.push_back("--confirm-overwrite");
            if (!request.suggested_name.empty())
                arguments.push_back("--filename=" + request.suggested_name);
            if (request.filter)
                arguments.push_back("--file-filter=" + request.filter->label + " | " + request.filter->pattern);
        }
    } else {
        if (request.kind == FileDialogKind::ChooseFolder) {
            arguments.push_back("--getexistingdirectory");
        } else {
            arguments.push_back("--getsavefilename");
            // The start path is positional: a name beginning with "-" would
            // be read as an option, so it is given relative to the folder.
            std::string start = request.suggested_name;
            // For example, "-notes.md" is passed as "./-notes.md".
            if (!start.empty() && start.front() == '-')
                start = "./" + start;
            // With a filter but no name, "." fills the start-path slot so that the filter stays
            // the second positional argument.
            if (start.empty() && request.filter)
                start = ".";
            if (!start.empty())
                arguments.push_back(start);
            if (request.filter)
                arguments.push_back(request.filter->pattern + "|" + request.filter->label);
        }
        if (!request.title.empty()) {
            arguments.push_back("--title");
            arguments.push_back(request.title);
        }
    }
    return arguments;
}

// Runs the first dialog program found on PATH; any exit but success is a
// cancel. The chosen path is its output without the line end.
std::optional<std::filesystem::path> run_fallback_dialog(const FileDialogRequest& request)
{
    for (const std::string program : {"zenity", "kdialog"}) {
        GStringPtr location(g_find_program_in_path(program.c_str()));
        if (!location)
            continue;
        auto arguments = fallback_arguments(program, request);
        // g_spawn_sync is called without a PATH search, so argv[0] must be the full location.
        arguments.front() = location.get();
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        gchar* output = nullptr;
        gint wait_status = 0;
        GErrorSlot error;
        const gboolean spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
            nullptr, &output, nullptr, &wait_status, error.out());
        GStringPtr owned_output(output);
        // A program that can't be started gives way to the next one; one that ran and failed
        // counts as a cancel.
        if (!spawned)
            continue;
        if (!g_spawn_check_wait_status(wait_status, nullptr) || !output)
            return std::nullopt;
        std::string path(output);
        // For example "/home/user/notes.md\n" becomes "/home/user/notes.md".
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        if (path.empty())
            return std::nullopt;
        return std::filesystem::path(path);
    }
    return std::nullopt;
}

} // namespace

// A dismissed portal dialog returns nothing at once; only an unreachable portal leads to a second
// dialog program.
std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest& request)
{
    std::optional<std::filesystem::path> chosen;
    switch (run_portal_dialog(request, chosen)) {
    case PortalOutcome::Chosen:
        return chosen;
    case PortalOutcome::Dismissed:
        return std::nullopt;
    case PortalOutcome::Unavailable:
        break;
    }
    return run_fallback_dialog(request);
}

} // namespace quorvel
