// The constant application context the shell needs before it opens anything:
// identity, the one window's settings, the command table, the window icon,
// the embedded files and the injected script API.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>
#include <string>

#include "base/command.h"
#include "base/handles.h"
#include "base/read_ahead.h"
#include "base/result.h"
#include "shell/embedded_assets.h"

namespace quorvel {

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

struct AppContext {
    AppIdentity identity;
    WindowSettings window;
    std::span<const CommandSpec> commands; // every area's rows, joined by the caller
    GObjectPtr<GdkPixbuf> icon;
    std::span<const EmbeddedAsset> assets;
    std::string bridge_key;    // this run's proof of origin
    std::string bridge_script; // `nativeBridge`
    ReadAhead* read_ahead = nullptr; // files read ahead for the commands, not owned; may be none
};

[[nodiscard]] Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets,
    std::span<const CommandSpec> commands);

} // namespace quorvel
