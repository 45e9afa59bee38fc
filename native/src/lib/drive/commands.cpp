#include "drive/commands.h"

namespace quorvel {

std::span<const CommandSpec> drive_commands()
{
    return {};
}

} // namespace quorvel
