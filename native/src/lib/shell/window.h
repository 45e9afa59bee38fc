// The one window `main` with its web view: the embedded-file scheme, the
// command transport, the injected script API, navigation rules and closing.
#pragma once

#include "base/result.h"
#include "shell/app_context.h"

namespace quorvel {

inline constexpr const char* kAppScheme = "quorvel";

// Prepares the web context (persistent website data under the application
// data directory, the scheme, automation where built in) and arranges for
// the window to be created once the event loop runs.
[[nodiscard]] Status start_shell(const AppContext& context);

} // namespace quorvel
