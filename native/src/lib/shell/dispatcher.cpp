/*
 * Finds a command row by exact name and runs it inline or on a worker. run_row decodes the
 * arguments and turns a thrown exception into a failure, so every taken request is answered once.
 */
#include "shell/dispatcher.h"

#include "base/runtime.h"

#include <algorithm>

namespace quorvel {

namespace {

Result<Json> run_row(const CommandSpec& row, const CommandRequest& request)
{
    const Json empty = Json::object();
    // A null argument object is decoded as an empty one.
    const CommandArgs args(row, request.args.is_null() ? empty : request.args);
    QV_CHECK(args.check());
    const CommandContext context { AppDirs {}, request.close_window, request.read_ahead };
    try {
        return row.run(args, context);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

} // namespace

bool dispatch_command(std::span<const CommandSpec> table, CommandRequest request, ReplyChannel reply)
{
    const auto row = std::find_if(table.begin(), table.end(), [&](const CommandSpec& spec) { return spec.name == request.name; });
    if (row == table.end())
        return false;

    if (row->mode == CommandMode::Sync) {
        reply(run_row(*row, request));
        return true;
    }
    // The row and the request are captured by value, so the worker keeps what it needs and replies
    // from its own thread.
    spawn_worker([spec = *row, request = std::move(request), reply = std::move(reply)] { reply(run_row(spec, request)); });
    return true;
}

std::string command_not_found_message(std::string_view name)
{
    return "Command `" + std::string(name) + "` not found";
}

} // namespace quorvel
