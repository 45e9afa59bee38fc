// The shell's own command rows: closing the window after the page has saved.
#pragma once

#include <span>

#include "shell/command.h"

namespace quorvel::shell {

std::span<const CommandSpec> window_commands();

} // namespace quorvel::shell
