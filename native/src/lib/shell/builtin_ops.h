// The shell's built-in operations that the page reaches through
// `nativeBridge.currentWindow()` and `nativeBridge.app`, behind the window's
// permission set.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "result.h"
#include "shell/app_context.h"

namespace quorvel::shell {

struct WindowState {
    const AppContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool destroyed = false;
};

[[nodiscard]] Result<nlohmann::json> run_shell_operation(WindowState& state, std::string_view operation);

} // namespace quorvel::shell
