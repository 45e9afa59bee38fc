// The command dispatcher: recognises a command by its exact name, decodes its
// arguments and runs its body in the synchronous frame (inline, on the main
// thread) or the asynchronous frame (on a runtime worker).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/command.h"
#include "base/result.h"

namespace quorvel {

// Answers one request exactly once. May be called from any thread; the shell
// completes the page's request on the main thread.
using ReplyChannel = std::function<void(Result<Json>)>;

struct CommandRequest {
    std::string name;
    Json args;                           // an omitted argument object counts as empty
    std::function<Status()> close_window; // destroys the calling window
    ReadAhead* read_ahead = nullptr;      // files read ahead at start-up, not owned
};

// Takes the request when its name is in `table` (then it is answered now or
// later through `reply`) and returns false otherwise, answering nothing.
// The shell knows no area: the program's table is handed to it.
bool dispatch_command(std::span<const CommandSpec> table, CommandRequest request, ReplyChannel reply);

// The shell's own refusal for a name outside the table.
std::string command_not_found_message(std::string_view name);

} // namespace quorvel
