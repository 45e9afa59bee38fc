// The drive rows of the command table.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

[[nodiscard]] std::span<const CommandSpec> drive_commands();

} // namespace quorvel
