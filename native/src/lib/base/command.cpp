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

CommandArgs::CommandArgs(std::string_view command, const Json& object)
    : m_command(command)
    , m_object(object)
{
}

Result<std::string> CommandArgs::string(std::string_view key) const
{
    const auto found = m_object.is_object() ? m_object.find(std::string(key)) : m_object.end();
    if (found == m_object.end())
        return failure(missing(m_command, key));
    if (!found->is_string())
        return failure(mistyped(m_command, key, *found, "a string"));
    return found->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const
{
    const auto found = m_object.is_object() ? m_object.find(std::string(key)) : m_object.end();
    if (found == m_object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return failure(mistyped(m_command, key, *found, "a string or null"));
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const
{
    const auto found = m_object.is_object() ? m_object.find(std::string(key)) : m_object.end();
    if (found == m_object.end())
        return failure(missing(m_command, key));
    if (!found->is_boolean())
        return failure(mistyped(m_command, key, *found, "a boolean"));
    return found->get<bool>();
}

} // namespace quorvel
