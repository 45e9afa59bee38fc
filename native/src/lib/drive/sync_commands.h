// The rows of the Drive sync commands: the two settings, the two syncs and
// the three book commands.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

[[nodiscard]] std::span<const CommandSpec> sync_commands();

} // namespace quorvel
