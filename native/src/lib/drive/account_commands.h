// The rows of the Google account commands: sign-in, connection state, the
// account's e-mail and disconnecting.
#pragma once

#include <span>

#include "base/command.h"

namespace quorvel {

[[nodiscard]] std::span<const CommandSpec> account_commands();

} // namespace quorvel
