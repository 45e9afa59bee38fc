// Google sign-in for an installed application: a one-shot listener on the
// IPv4 loopback address receives the browser's redirect, the code is
// exchanged with PKCE, and the refresh token and e-mail are stored.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/app_dirs.h"
#include "base/result.h"
#include "drive/google_services.h"

namespace quorvel {

// A build without a Google client of its own refuses the sign-in with this,
// before any browser is opened.
inline constexpr const char* kNoGoogleClientMessage = "This build has no Google client configured: set "
                                                      "QUORVEL_GOOGLE_CLIENT_ID and QUORVEL_GOOGLE_CLIENT_SECRET when building.";

// The whole sign-in; holds the calling thread while the browser is away
// (at most three minutes, plus the two requests to Google).
[[nodiscard]] Status sign_in_google_drive(const GoogleServices& services, const AppDirs& app = {});

// The callback step: waits on `listener` (a bound, listening socket) for one
// connection until `wait` has passed, reads the request once, answers it
// with the fixed page and checks `state`. Gives the authorization code.
[[nodiscard]] Result<std::string> receive_google_authorization(int listener, std::string_view state,
    std::chrono::milliseconds wait);

// The page the browser is shown after the redirect, byte for byte.
inline constexpr std::string_view kSignInReply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                                 "<h1>Quorvel connected</h1><p>You can return to the app.</p>";

} // namespace quorvel
