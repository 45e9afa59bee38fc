// Reading one message of the page's bridge. Strings of the page may hold lone
// surrogates, which its JSON writer escapes ("\ud800") and a strict JSON
// reader refuses; they are read as U+FFFD.
#pragma once

#include <string_view>

#include "base/command.h"
#include "base/result.h"

namespace quorvel {

inline constexpr const char* kForeignRequestMessage = "Request refused: it does not come from the application's page";

// The message object when it carries `key`. Otherwise the refusal: foreign
// for another key (or no object at all), or, for text that is not JSON, a
// message saying it could not be read, naming the command when the key and
// the command's name came before the fault.
[[nodiscard]] Result<Json> read_bridge_message(std::string_view text, std::string_view key);

} // namespace quorvel
