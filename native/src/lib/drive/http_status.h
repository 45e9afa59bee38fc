// Status lines for messages. HTTP/2 replies carry no reason phrase, so the
// phrase comes from the standard's table.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The standard reason phrase of a status code, or empty for a code without one.
[[nodiscard]] std::string_view http_reason_phrase(long status);

// "403 Forbidden", or "599 <unknown status code>".
[[nodiscard]] std::string http_status_text(long status);

} // namespace quorvel
