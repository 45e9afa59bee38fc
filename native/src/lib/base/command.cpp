/*
 * Checks a request's JSON argument object against the argument list its command row declares, and
 * hands typed values to the command body. check admits every declared argument in order and stops
 * at the first refusal. The typed accessors go through read, which finds the declared entry with
 * the same key and type and admits it again, so a body cannot read a key its row leaves out. The
 * object, and the row's name and argument list, are held by reference, so they must outlive the
 * CommandArgs.
 */
#include "base/command.h"


namespace quorvel {

namespace {

// The reader's wording for what a JSON value is, as in "invalid type: integer `5`".
std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

std::string missing(std::string_view command, std::string_view key)
{
    return "Command `" + std::string(command) + "`: missing required argument `" + std::string(key) + "`";
}

std::string mistyped(std::string_view command, std::string_view key, const Json& found, std::string_view expected)
{
    return "Command `" + std::string(command) + "`: invalid argument `" + std::string(key) + "`: invalid type: "
        + describe(found) + ", expected " + std::string(expected);
}

} // namespace

CommandArgs::CommandArgs(const CommandSpec& row, const Json& object)
    : m_command(row.name)
    , m_arguments(row.arguments)
    , m_object(object)
{
}

Status CommandArgs::check() const
{
    for (const auto& argument : m_arguments)
        QV_CHECK(admitted(argument));
    return {};
}

Result<const Json*> CommandArgs::admitted(const CommandArgument& argument) const
{
    // A value that is not an object makes every key absent, so its required arguments are reported
    // missing.
    const auto found = m_object.is_object() ? m_object.find(std::string(argument.key)) : m_object.end();
    const bool absent = found == m_object.end();
    switch (argument.type) {
    case ArgumentType::String:
        if (absent)
            return failure(missing(m_command, argument.key));
        // An integer 5 given for a string key of command open yields "Command `open`: invalid
        // argument `path`: invalid type: integer `5`, expected a string".
        if (!found->is_string())
            return failure(mistyped(m_command, argument.key, *found, "a string"));
        break;
    case ArgumentType::OptionalString:
        // An absent key and an explicit null both come back as a null pointer, which
        // optional_string turns into an empty optional.
        if (absent || found->is_null())
            return nullptr;
        if (!found->is_string())
            return failure(mistyped(m_command, argument.key, *found, "a string or null"));
        break;
    case ArgumentType::Boolean:
        if (absent)
            return failure(missing(m_command, argument.key));
        if (!found->is_boolean())
            return failure(mistyped(m_command, argument.key, *found, "a boolean"));
        break;
    }
    // The pointer refers into the request object, not a copy.
    return &*found;
}

Result<const Json*> CommandArgs::read(std::string_view key, ArgumentType type) const
{
    for (const auto& argument : m_arguments) {
        // Both key and type must match, so reading a declared String key as Boolean is refused
        // with the undeclared-argument message.
        if (argument.key == key && argument.type == type)
            return admitted(argument);
    }
    return failure("Command `" + std::string(m_command) + "` reads the argument `" + std::string(key)
        + "` that its row does not declare");
}

Result<std::string> CommandArgs::string(std::string_view key) const
{
    return QV_TRY(read(key, ArgumentType::String))->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const
{
    const Json* value = QV_TRY(read(key, ArgumentType::OptionalString));
    if (!value)
        return std::optional<std::string>();
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const
{
    return QV_TRY(read(key, ArgumentType::Boolean))->get<bool>();
}

} // namespace quorvel
