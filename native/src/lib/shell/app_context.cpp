/*
 * Builds the AppContext once, before the shell opens anything. The identity and window settings
 * are fixed, and the command table and asset list come from the caller. The window icon is decoded
 * from embedded PNG bytes, and a fresh random bridge key is baked into the injected script. A
 * failure to decode the icon or to get random bytes ends the build with that failure.
 */
#include "shell/app_context.h"

#include "base/app_dirs.h"
#include "base/crypto.h"
#include "shell/bridge_script.h"

#include <cstdio>

// The one source of the version is package.json; the build passes it on.
#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must be defined by the build"
#endif

namespace quorvel {

namespace {

Result<std::string> random_key()
{
    // 24 random bytes give a 48-character lower-case hex key, two digits per byte.
    unsigned char bytes[24];
    if (!random_bytes(bytes))
        return failure("The random source failed");
    std::string key;
    for (unsigned char byte : bytes) {
        char hex[3];
        // Three bytes hold the two digits plus the terminator snprintf writes.
        std::snprintf(hex, sizeof hex, "%02x", byte);
        key += hex;
    }
    return key;
}

Result<GObjectPtr<GdkPixbuf>> decode_icon(std::string_view png)
{
    // Decoding is finished only by closing the loader. The pixbuf is taken only after both write
    // and close succeed, and it is referenced so it outlives the loader that owns it.
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GErrorSlot error;
    if (!loader || !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), error.out())
        || !gdk_pixbuf_loader_close(loader.get(), error.out()))
        return failure(error.message("cannot decode the window icon"));
    return ref_object(gdk_pixbuf_loader_get_pixbuf(loader.get()));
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
    // Splits a version such as "1.4.2" into 1, 4 and 2; any part that does not parse keeps its
    // default of 0.
    std::sscanf(identity.version.c_str(), "%d.%d.%d", &identity.version_major, &identity.version_minor, &identity.version_patch);
    return identity;
}

} // namespace

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets, std::span<const CommandSpec> commands)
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
    context.commands = commands;
    context.icon = QV_TRY(decode_icon(embedded_window_icon()));
    context.assets = assets;
    // The key must exist before the script is built, because the script carries it.
    context.bridge_key = QV_TRY(random_key());
    context.bridge_script = native_bridge_script(context.bridge_key);
    return context;
}

} // namespace quorvel
