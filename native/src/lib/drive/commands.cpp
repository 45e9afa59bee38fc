/*
 * Builds the drive command table once, on the first call, by appending each listed group's rows;
 * only the account commands are listed.
 */
#include "drive/commands.h"

#include <vector>

#include "drive/account_commands.h"

namespace quorvel {

std::span<const CommandSpec> drive_commands()
{
    static const std::vector<CommandSpec> rows = [] {
        std::vector<CommandSpec> all;
        for (const auto part : {account_commands()})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return rows;
}

} // namespace quorvel
