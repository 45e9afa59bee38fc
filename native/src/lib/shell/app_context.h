// The constant application context the shell needs before it opens anything:
// identity, the one window's settings, the page's permission set, the window
// icon, the embedded files and the injected script API.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "shell/embedded_assets.h"

namespace quorvel::shell {

struct AppIdentity {
    std::string product_name;
    std::string version;
    int version_major = 0;
    int version_minor = 0;
    int version_patch = 0;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
};

struct WindowSettings {
    std::string label;
    std::string start_page;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

enum class Access { Allowed, Refused };

struct ShellOperation {
    std::string_view name;
    Access access;
};

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct AppContext {
    AppIdentity identity;
    WindowSettings window;
    std::vector<ShellOperation> operations; // the window's permission set
    std::unique_ptr<GdkPixbuf, GObjectDeleter> icon;
    std::span<const EmbeddedAsset> assets;
    std::string bridge_key;    // this run's proof of origin
    std::string bridge_script; // `nativeBridge`

    // Allowed, Refused, or no value for an operation the shell does not know.
    [[nodiscard]] std::optional<Access> access_of(std::string_view operation) const;
};

[[nodiscard]] Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets);

} // namespace quorvel::shell
