// The shell's own command rows: closing the window after the page has saved.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

std::span<const CommandSpec> shell_commands();

} // namespace quorvel
