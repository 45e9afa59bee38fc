/*
 * Registers the save_compiled_export command as one async row. The run function reads its three
 * string arguments by name and hands them to save_compiled_export. That result, true or false,
 * becomes the command's JSON value.
 */
#include "export/commands.h"

#include <array>

#include "export/save.h"

namespace quorvel {

namespace {

// Each QV_TRY ends the call with the argument's failure before any dialog opens, so a missing
// argument never reaches the save.
Result<Json> run_save_compiled_export(const CommandArgs& args, const CommandContext&)
{
    const auto title = QV_TRY(args.string("title"));
    const auto extension = QV_TRY(args.string("extension"));
    const auto content = QV_TRY(args.string("contentBase64"));
    return Json(QV_TRY(save_compiled_export(title, extension, content)));
}

constexpr CommandArgument kArguments[] = {
    {"title", ArgumentType::String},
    {"extension", ArgumentType::String},
    {"contentBase64", ArgumentType::String},
};

constexpr std::array kCommands {
    CommandSpec {"save_compiled_export", CommandMode::Async, run_save_compiled_export, kArguments},
};

} // namespace

std::span<const CommandSpec> export_commands()
{
    return kCommands;
}

} // namespace quorvel
