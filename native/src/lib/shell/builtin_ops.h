// The shell's built-in operations: the one table that says what the page may
// ask of the window itself (its permission set), how each answer is made, and
// which method of `nativeBridge.currentWindow()` or `nativeBridge.app` reaches
// it. The bridge script's facade is written from this table.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "base/command.h"
#include "base/result.h"
#include "shell/app_context.h"

namespace quorvel {

struct WindowState {
    const AppContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool destroyed = false;
};

enum class Access { Allowed, Refused };

// The object of the page's facade that carries an operation's method; None
// for operations only the bridge script's own code calls.
enum class Facade { None, Window, App };

using ShellOperationRun = Result<Json> (*)(WindowState&);

struct ShellOperation {
    std::string_view name;   // "window.title"
    Access access;
    Facade facade;
    std::string_view method; // "title": nativeBridge.currentWindow().title()
    ShellOperationRun run;   // none for refused rows; allowed rows without one answer null
};

[[nodiscard]] std::span<const ShellOperation> shell_operations();

// The row of `name`, or none for an operation the shell does not know.
[[nodiscard]] const ShellOperation* find_shell_operation(std::string_view name);

// Runs an allowed operation; refuses an unknown or refused one with the
// shell's message.
[[nodiscard]] Result<Json> run_shell_operation(WindowState& state, std::string_view operation);

} // namespace quorvel
