// The Google connection on disk: the refresh token and the account's e-mail,
// each sealed in an envelope beside "storage.json"; the access token that
// every Drive operation trades the refresh token for; the account commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_dirs.h"
#include "base/result.h"
#include "drive/google_services.h"
#include "drive/https_client.h"

namespace quorvel {

inline constexpr const char* kGoogleTokenFileName = "google-drive-token.json";
inline constexpr const char* kGoogleEmailFileName = "google-drive-email.json";
inline constexpr const char* kNotConnectedMessage = "Google Drive is not connected";

// Both files are replaced atomically and readable by their owner alone.
[[nodiscard]] Status save_google_refresh_token(std::string_view refresh_token, const AppDirs& app = {});
[[nodiscard]] Status save_google_email(std::string_view email, const AppDirs& app = {});

// The stored refresh token, "Google Drive is not connected" or "Google Drive
// connection data is unreadable".
[[nodiscard]] Result<std::string> google_refresh_token(const AppDirs& app = {});

// A fresh access token from one refresh grant on `client`; nothing is cached.
[[nodiscard]] Result<std::string> google_access_token(HttpsClient& client, const AppDirs& app = {});

// The message for a failed reply of Google's token endpoint.
[[nodiscard]] std::string google_oauth_error(long status, std::string_view body, std::string_view operation);

// The account commands' bodies.
[[nodiscard]] bool google_drive_connected(const AppDirs& app = {});
[[nodiscard]] std::optional<std::string> google_drive_account_email(const GoogleServices& services, const AppDirs& app = {});
[[nodiscard]] Result<std::string> disconnect_google_drive(const GoogleServices& services, const AppDirs& app = {});

} // namespace quorvel
