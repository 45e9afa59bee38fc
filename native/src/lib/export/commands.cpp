#include "export/commands.h"

namespace quorvel {

std::span<const CommandSpec> export_commands()
{
    return {};
}

} // namespace quorvel
