// The storage rows of the command table.
#pragma once

#include <span>

#include "shell/command.h"

namespace quorvel::storage {

[[nodiscard]] std::span<const shell::CommandSpec> storage_commands();

} // namespace quorvel::storage
