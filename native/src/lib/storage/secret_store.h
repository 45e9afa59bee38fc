// Reads the retired device key from the desktop's secret store.
#pragma once

#include "base/crypto.h"
#include "base/result.h"

namespace quorvel {

inline constexpr const char* kSecretService = "com.quorvel.desktop";
inline constexpr const char* kSecretAccount = "device-key";

// Asks the Secret Service on the session bus for the one item of service
// "com.quorvel.desktop" and account "device-key" (unlocking it if needed,
// which may show the desktop's prompt) and decodes its Base64 password.
// No item, more than one, an unreachable store or a password that is not the
// Base64 of 32 bytes is a failure. Nothing is kept between calls.
[[nodiscard]] Result<Key> read_device_key();

} // namespace quorvel
