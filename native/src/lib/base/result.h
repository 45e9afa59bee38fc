// The one result type of the native core: a value or one error message string.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvel {

template <typename T>
using Result = std::expected<T, std::string>;

// A result that carries no value: success, or the message of a failure.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string message)
{
    return std::unexpected<std::string>(std::move(message));
}

} // namespace quorvel

// Returns the failure of an expression early, otherwise yields its value.
#define QV_TRY(expression)                                            \
    ({                                                                \
        auto _qv_result = (expression);                               \
        if (!_qv_result) [[unlikely]]                                 \
            return ::quorvel::failure(std::move(_qv_result.error())); \
        std::move(_qv_result).value();                                \
    })

// The same for results that carry no value.
#define QV_CHECK(expression)                                          \
    do {                                                              \
        auto _qv_status = (expression);                               \
        if (!_qv_status) [[unlikely]]                                 \
            return ::quorvel::failure(std::move(_qv_status.error())); \
    } while (0)
