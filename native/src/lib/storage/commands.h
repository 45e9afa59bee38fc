// The storage rows of the command table.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

[[nodiscard]] std::span<const CommandSpec> storage_commands();

} // namespace quorvel
