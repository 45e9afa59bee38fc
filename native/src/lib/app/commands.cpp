/*
 * Joins the storage, drive, export and shell command rows, in that order, into one table built on
 * the first call and kept for the rest of the process.
 */
#include "app/commands.h"

#include <vector>

#include "drive/commands.h"
#include "export/commands.h"
#include "shell/commands.h"
#include "storage/commands.h"

namespace quorvel {

std::span<const CommandSpec> command_table()
{
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> rows;
        for (auto area : { storage_commands(), drive_commands(), export_commands(), shell_commands() })
            rows.insert(rows.end(), area.begin(), area.end());
        return rows;
    }();
    return table;
}

} // namespace quorvel
