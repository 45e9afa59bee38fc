#pragma once

#include <string>

#include "base/result.h"

namespace quorvel {

// Starts "xdg-open" with `url` as its only argument, never through a shell,
// and succeeds once the child has started; its exit status is never read.
[[nodiscard]] Status open_system_browser(const std::string& url);

} // namespace quorvel
