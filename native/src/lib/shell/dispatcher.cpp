#include "shell/dispatcher.h"

#include "shell/runtime.h"
#include "shell/window_commands.h"
#include "storage/commands.h"

#include <algorithm>
#include <vector>

namespace quorvel::shell {

namespace {

Result<Json> run_row(const CommandSpec& row, const CommandRequest& request)
{
    const Json empty = Json::object();
    const CommandArgs args(row.name, request.args.is_null() ? empty : request.args);
    const CommandContext context { AppHandle {}, request.close_window };
    try {
        return row.run(args, context);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

} // namespace

std::span<const CommandSpec> command_table()
{
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> rows;
        for (auto area : { storage::storage_commands(), window_commands() })
            rows.insert(rows.end(), area.begin(), area.end());
        return rows;
    }();
    return table;
}

bool dispatch_command_with(std::span<const CommandSpec> table, CommandRequest request, ReplyChannel reply)
{
    const auto row = std::find_if(table.begin(), table.end(), [&](const CommandSpec& spec) { return spec.name == request.name; });
    if (row == table.end())
        return false;

    if (row->mode == CommandMode::Sync) {
        reply(run_row(*row, request));
        return true;
    }
    spawn_worker([spec = *row, request = std::move(request), reply = std::move(reply)] { reply(run_row(spec, request)); });
    return true;
}

std::string command_not_found_message(std::string_view name)
{
    return "Command `" + std::string(name) + "` not found";
}

} // namespace quorvel::shell
