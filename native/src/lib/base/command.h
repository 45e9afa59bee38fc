// The shape of one row of the command table. Each area of the core provides
// its rows (`storage_commands()`, ...); app/commands.cpp joins them and the
// shell's dispatcher runs the joined table.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_dirs.h"
#include "base/read_ahead.h"
#include "base/result.h"

namespace quorvel {

// Objects keep their members in the order they were made, so replies list
// their keys in the order each command documents.
using Json = nlohmann::ordered_json;

enum class CommandMode { Sync, Async };

// The JSON an argument accepts: a string; null, nothing or a string; true or
// false.
enum class ArgumentType { String, OptionalString, Boolean };

// One argument a row reads: its key in the argument object and its type.
struct CommandArgument {
    std::string_view key;
    ArgumentType type;

    bool operator==(const CommandArgument&) const = default;
};

struct CommandSpec;

// The argument object of one request, read through the arguments its row
// declares. Each accessor refuses a missing or mistyped key with a message
// naming the command and the key, and a key the row does not declare as
// that type with a message saying so.
class CommandArgs {
public:
    CommandArgs(const CommandSpec& row, const Json& object);

    // Every declared argument in the row's order; the first refused one ends
    // the request before the body runs.
    [[nodiscard]] Status check() const;

    [[nodiscard]] Result<std::string> string(std::string_view key) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view key) const;
    [[nodiscard]] Result<bool> boolean(std::string_view key) const;

private:
    // The argument's value when the object holds one of its type; null for
    // an optional string that is absent or null.
    [[nodiscard]] Result<const Json*> admitted(const CommandArgument& argument) const;
    [[nodiscard]] Result<const Json*> read(std::string_view key, ArgumentType type) const;

    std::string_view m_command;
    std::span<const CommandArgument> m_arguments;
    const Json& m_object;
};

// What the shell hands a body besides its arguments. `close_window` asks the
// event loop to destroy the calling window; it fails when the loop is gone.
// `read_ahead`, when there is one, holds the files read ahead at start-up;
// it is not owned.
struct CommandContext {
    AppDirs app;
    std::function<Status()> close_window;
    ReadAhead* read_ahead = nullptr;
};

// A row decodes all of its arguments first, in table order, and only then
// runs the body; the first refused argument ends the request.
using CommandRun = Result<Json> (*)(const CommandArgs&, const CommandContext&);

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    CommandRun run;
    // The arguments the row reads, in the order they are decoded.
    std::span<const CommandArgument> arguments {};
};

} // namespace quorvel
