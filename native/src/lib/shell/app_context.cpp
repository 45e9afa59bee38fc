#include "shell/app_context.h"

#include "shell/app_handle.h"
#include "shell/bridge_script.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "2026.11.4"
#endif

namespace quorvel::shell {

namespace {

// What the page may ask of the shell itself: queries and harmless toggles.
// Everything that changes, moves, resizes, shows, hides, closes or destroys
// the window or web view, creates windows, or ends the program is refused.
constexpr ShellOperation kOperations[] = {
    { "event.listen", Access::Allowed },
    { "event.unlisten", Access::Allowed },
    { "event.emit", Access::Allowed },
    { "event.emit_to", Access::Allowed },
    { "window.title", Access::Allowed },
    { "window.inner_size", Access::Allowed },
    { "window.outer_size", Access::Allowed },
    { "window.inner_position", Access::Allowed },
    { "window.outer_position", Access::Allowed },
    { "window.scale_factor", Access::Allowed },
    { "window.is_maximized", Access::Allowed },
    { "window.is_minimized", Access::Allowed },
    { "window.is_fullscreen", Access::Allowed },
    { "window.is_focused", Access::Allowed },
    { "window.is_visible", Access::Allowed },
    { "window.is_decorated", Access::Allowed },
    { "window.is_resizable", Access::Allowed },
    { "window.theme", Access::Allowed },
    { "window.toggle_maximize", Access::Allowed },
    { "webview.list", Access::Allowed },
    { "webview.size", Access::Allowed },
    { "webview.toggle_devtools", Access::Allowed },
    { "app.name", Access::Allowed },
    { "app.version", Access::Allowed },
    { "app.identifier", Access::Allowed },
    { "app.shell_version", Access::Allowed },
    { "window.set_title", Access::Refused },
    { "window.set_size", Access::Refused },
    { "window.set_min_size", Access::Refused },
    { "window.set_position", Access::Refused },
    { "window.set_fullscreen", Access::Refused },
    { "window.maximize", Access::Refused },
    { "window.minimize", Access::Refused },
    { "window.show", Access::Refused },
    { "window.hide", Access::Refused },
    { "window.close", Access::Refused },
    { "window.destroy", Access::Refused },
    { "window.create", Access::Refused },
    { "webview.create", Access::Refused },
    { "webview.close", Access::Refused },
    { "webview.set_size", Access::Refused },
    { "app.exit", Access::Refused },
    { "app.restart", Access::Refused },
};

Result<std::string> random_key()
{
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return failure("The random source failed");
    std::string key;
    for (unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        key += hex;
    }
    return key;
}

Result<std::unique_ptr<GdkPixbuf, GObjectDeleter>> decode_icon(std::string_view png)
{
    std::unique_ptr<GdkPixbufLoader, GObjectDeleter> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GError* error = nullptr;
    if (!loader || !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &error)
        || !gdk_pixbuf_loader_close(loader.get(), &error)) {
        std::string message = error ? error->message : "cannot decode the window icon";
        g_clear_error(&error);
        return failure(message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return std::unique_ptr<GdkPixbuf, GObjectDeleter>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

AppIdentity make_identity()
{
    AppIdentity identity {
        .product_name = "Quorvel",
        .version = QUORVEL_VERSION,
        .identifier = kAppIdentifier,
        .package_name = "quorvel",
        .authors = "Quorvel",
        .description = "Quorvel desktop and mobile application",
    };
    std::sscanf(identity.version.c_str(), "%d.%d.%d", &identity.version_major, &identity.version_minor, &identity.version_patch);
    return identity;
}

} // namespace

std::optional<Access> AppContext::access_of(std::string_view operation) const
{
    const auto found = std::find_if(operations.begin(), operations.end(),
        [&](const ShellOperation& entry) { return entry.name == operation; });
    if (found == operations.end())
        return std::nullopt;
    return found->access;
}

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets)
{
    AppContext context;
    context.identity = make_identity();
    context.window = {
        .label = "main",
        .start_page = "index.html",
        .title = "Quorvel",
        .width = 1280,
        .height = 800,
        .min_width = 360,
        .min_height = 600,
    };
    context.operations.assign(std::begin(kOperations), std::end(kOperations));
    context.icon = QV_TRY(decode_icon(embedded_window_icon()));
    context.assets = assets;
    context.bridge_key = QV_TRY(random_key());
    context.bridge_script = native_bridge_script(context.bridge_key);
    return context;
}

} // namespace quorvel::shell
