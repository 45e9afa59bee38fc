#include "shell/builtin_ops.h"

namespace quorvel::shell {

namespace {

using Json = nlohmann::json;

Json size_json(int width, int height)
{
    return Json { { "width", width }, { "height", height } };
}

bool has_state(GtkWidget* window, GdkWindowState flag)
{
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    return gdk_window && (gdk_window_get_state(gdk_window) & flag);
}

} // namespace

Result<Json> run_shell_operation(WindowState& state, std::string_view operation)
{
    const auto access = state.context->access_of(operation);
    if (!access)
        return failure("Unknown shell operation `" + std::string(operation) + "`");
    if (*access == Access::Refused)
        return failure("Shell operation `" + std::string(operation) + "` is not allowed for window `"
            + state.context->window.label + "`");

    const auto& identity = state.context->identity;
    GtkWindow* window = GTK_WINDOW(state.window);
    if (operation == "window.title")
        return Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    if (operation == "window.inner_size" || operation == "webview.size") {
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(state.view), &allocation);
        return size_json(allocation.width, allocation.height);
    }
    if (operation == "window.outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        return size_json(width, height);
    }
    if (operation == "window.scale_factor")
        return Json(gtk_widget_get_scale_factor(state.window));
    if (operation == "window.is_maximized")
        return Json(gtk_window_is_maximized(window) == TRUE);
    if (operation == "window.is_minimized")
        return Json(has_state(state.window, GDK_WINDOW_STATE_ICONIFIED));
    if (operation == "window.is_fullscreen")
        return Json(has_state(state.window, GDK_WINDOW_STATE_FULLSCREEN));
    if (operation == "window.is_focused")
        return Json(gtk_window_is_active(window) == TRUE);
    if (operation == "window.is_visible")
        return Json(gtk_widget_get_visible(state.window) == TRUE);
    if (operation == "window.is_decorated")
        return Json(gtk_window_get_decorated(window) == TRUE);
    if (operation == "window.is_resizable")
        return Json(gtk_window_get_resizable(window) == TRUE);
    if (operation == "window.toggle_maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return Json(nullptr);
    }
    if (operation == "app.name")
        return Json(identity.product_name);
    if (operation == "app.version")
        return Json(identity.version);
    if (operation == "app.identifier")
        return Json(identity.identifier);
    if (operation == "app.shell_version")
        return Json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
            + std::to_string(webkit_get_micro_version()));
    if (operation == "webview.list")
        return Json::array({ Json { { "label", state.context->window.label } } });
    // Allowed, but nothing for this window to report.
    return Json(nullptr);
}

} // namespace quorvel::shell
