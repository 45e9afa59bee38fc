// The program's command table: every area's rows joined.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

[[nodiscard]] std::span<const CommandSpec> command_table();

} // namespace quorvel
