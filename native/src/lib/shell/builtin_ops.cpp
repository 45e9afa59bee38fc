/*
 * Holds the table of operations the page may ask of the shell by name, and runs them against the
 * window's state. Each row gives the name, whether it is allowed, which facade of the bridge
 * script offers it and under what method, and the function that answers. run_shell_operation looks
 * a name up and refuses unknown or refused rows. An allowed row with no function answers null;
 * otherwise its function runs. The query functions read GTK and WebKit state and return it as
 * JSON.
 */
#include "shell/builtin_ops.h"

#include <algorithm>
#include <string>

namespace quorvel {

namespace {

Json size_json(int width, int height)
{
    return Json { { "width", width }, { "height", height } };
}

GtkWindow* window_of(const WindowState& state)
{
    return GTK_WINDOW(state.window);
}

bool has_state(GtkWidget* window, GdkWindowState flag)
{
    // A window not yet realized has no GdkWindow, and then each state flag reads as false.
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    return gdk_window && (gdk_window_get_state(gdk_window) & flag);
}

Result<Json> title(WindowState& state)
{
    // A window without a title answers an empty string rather than null.
    const char* text = gtk_window_get_title(window_of(state));
    return Json(text ? text : "");
}

Result<Json> view_size(WindowState& state)
{
    GtkAllocation allocation;
    // The web view's allocation is the content area alone, while outer_size reads the window's own
    // size.
    gtk_widget_get_allocation(GTK_WIDGET(state.view), &allocation);
    return size_json(allocation.width, allocation.height);
}

Result<Json> outer_size(WindowState& state)
{
    int width = 0, height = 0;
    gtk_window_get_size(window_of(state), &width, &height);
    return size_json(width, height);
}

Result<Json> scale_factor(WindowState& state)
{
    return Json(gtk_widget_get_scale_factor(state.window));
}

Result<Json> is_maximized(WindowState& state)
{
    // Comparing with TRUE turns the gboolean into a JSON true or false rather than a number.
    return Json(gtk_window_is_maximized(window_of(state)) == TRUE);
}

Result<Json> is_minimized(WindowState& state)
{
    // Unlike maximized, this reads the GDK state flags, so it depends on the window being
    // realized.
    return Json(has_state(state.window, GDK_WINDOW_STATE_ICONIFIED));
}

Result<Json> is_fullscreen(WindowState& state)
{
    return Json(has_state(state.window, GDK_WINDOW_STATE_FULLSCREEN));
}

Result<Json> is_focused(WindowState& state)
{
    return Json(gtk_window_is_active(window_of(state)) == TRUE);
}

Result<Json> is_visible(WindowState& state)
{
    return Json(gtk_widget_get_visible(state.window) == TRUE);
}

Result<Json> is_decorated(WindowState& state)
{
    return Json(gtk_window_get_decorated(window_of(state)) == TRUE);
}

Result<Json> is_resizable(WindowState& state)
{
    return Json(gtk_window_get_resizable(window_of(state)) == TRUE);
}

Result<Json> toggle_maximize(WindowState& state)
{
    // Answers null whether it maximized the window or restored it.
    if (gtk_window_is_maximized(window_of(state)))
        gtk_window_unmaximize(window_of(state));
    else
        gtk_window_maximize(window_of(state));
    return Json(nullptr);
}

Result<Json> webview_list(WindowState& state)
{
    // There is one web view, so the list always holds exactly one entry, labelled from the
    // context.
    return Json::array({ Json { { "label", state.context->window.label } } });
}

Result<Json> app_name(WindowState& state)
{
    return Json(state.context->identity.product_name);
}

Result<Json> app_version(WindowState& state)
{
    return Json(state.context->identity.version);
}

Result<Json> app_identifier(WindowState& state)
{
    return Json(state.context->identity.identifier);
}

Result<Json> shell_version(WindowState&)
{
    // The WebKit library's run-time version, joined as major.minor.micro.
    return Json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
        + std::to_string(webkit_get_micro_version()));
}

// Rows with Facade None get no generated script method, even when they have a function, as
// window.is_minimized does. Allowed rows with a null function answer null.
constexpr auto Allowed = Access::Allowed;
constexpr auto Refused = Access::Refused;
constexpr auto None = Facade::None;
constexpr auto Window = Facade::Window;
constexpr auto App = Facade::App;

// What the page may ask of the shell itself: queries and harmless toggles.
// Everything that changes, moves, resizes, shows, hides, closes or destroys
// the window or web view, creates windows, or ends the program is refused;
// the facade still offers some of those so that the page gets the refusal.
constexpr ShellOperation kOperations[] = {
    { "event.listen", Allowed, None, {}, nullptr },
    { "event.unlisten", Allowed, None, {}, nullptr },
    { "event.emit", Allowed, None, {}, nullptr },
    { "event.emit_to", Allowed, None, {}, nullptr },
    { "window.title", Allowed, Window, "title", title },
    { "window.inner_size", Allowed, Window, "innerSize", view_size },
    { "window.outer_size", Allowed, Window, "outerSize", outer_size },
    { "window.inner_position", Allowed, None, {}, nullptr },
    { "window.outer_position", Allowed, None, {}, nullptr },
    { "window.scale_factor", Allowed, Window, "scaleFactor", scale_factor },
    { "window.is_maximized", Allowed, Window, "isMaximized", is_maximized },
    { "window.is_minimized", Allowed, None, {}, is_minimized },
    { "window.is_fullscreen", Allowed, Window, "isFullscreen", is_fullscreen },
    { "window.is_focused", Allowed, Window, "isFocused", is_focused },
    { "window.is_visible", Allowed, Window, "isVisible", is_visible },
    { "window.is_decorated", Allowed, None, {}, is_decorated },
    { "window.is_resizable", Allowed, None, {}, is_resizable },
    { "window.theme", Allowed, None, {}, nullptr },
    { "window.toggle_maximize", Allowed, Window, "toggleMaximize", toggle_maximize },
    { "webview.list", Allowed, None, {}, webview_list },
    { "webview.size", Allowed, None, {}, view_size },
    { "webview.toggle_devtools", Allowed, None, {}, nullptr },
    { "app.name", Allowed, App, "getName", app_name },
    { "app.version", Allowed, App, "getVersion", app_version },
    { "app.identifier", Allowed, App, "getIdentifier", app_identifier },
    { "app.shell_version", Allowed, None, {}, shell_version },
    { "window.set_title", Refused, Window, "setTitle", nullptr },
    { "window.set_size", Refused, Window, "setSize", nullptr },
    { "window.set_min_size", Refused, None, {}, nullptr },
    { "window.set_position", Refused, None, {}, nullptr },
    { "window.set_fullscreen", Refused, None, {}, nullptr },
    { "window.maximize", Refused, None, {}, nullptr },
    { "window.minimize", Refused, None, {}, nullptr },
    { "window.show", Refused, None, {}, nullptr },
    { "window.hide", Refused, Window, "hide", nullptr },
    { "window.close", Refused, Window, "close", nullptr },
    { "window.destroy", Refused, Window, "destroy", nullptr },
    { "window.create", Refused, None, {}, nullptr },
    { "webview.create", Refused, None, {}, nullptr },
    { "webview.close", Refused, None, {}, nullptr },
    { "webview.set_size", Refused, None, {}, nullptr },
    { "app.exit", Refused, App, "exit", nullptr },
    { "app.restart", Refused, None, {}, nullptr },
};

} // namespace

// This is the same table facade_methods reads to write the script's methods, so the offered
// methods and the accepted names share one list.
std::span<const ShellOperation> shell_operations()
{
    return kOperations;
}

const ShellOperation* find_shell_operation(std::string_view name)
{
    // A linear search over the table; the first row with the name wins.
    const auto found = std::find_if(std::begin(kOperations), std::end(kOperations),
        [&](const ShellOperation& row) { return row.name == name; });
    return found == std::end(kOperations) ? nullptr : found;
}

Result<Json> run_shell_operation(WindowState& state, std::string_view operation)
{
    const ShellOperation* row = find_shell_operation(operation);
    if (!row)
        return failure("Unknown shell operation `" + std::string(operation) + "`");
    // Refusal depends on the row alone and is checked before the function, so a refused row never
    // runs, and the message names the context's window label.
    if (row->access == Access::Refused)
        return failure("Shell operation `" + std::string(operation) + "` is not allowed for window `"
            + state.context->window.label + "`");
    // Allowed, but nothing for this window to report.
    if (!row->run)
        return Json(nullptr);
    // The function's own result, failure included, is returned unchanged.
    return row->run(state);
}

} // namespace quorvel
