// Where Google's services are and who the program is to them: the three
// hosts and the OAuth client, passed as one value to every caller.
#pragma once

#include <string>

namespace quorvel {

struct GoogleServices {
    std::string accounts_url; // the authorization page's host
    std::string oauth2_url;   // token and revocation endpoints
    std::string apis_url;     // Drive and user-info
    std::string client_id;
    std::string client_secret;
    // Only for a test server on 127.0.0.1; every real host is https.
    bool allow_plain_http = false;
};

// Whether the services name an OAuth client Google knows: not when either
// the identifier or the secret is the build settings' placeholder, unless
// they point at a test server, which takes the placeholders.
[[nodiscard]] bool has_google_client(const GoogleServices& services);

// The program's services: the build settings. The test build alone also
// honours a test server's address, given in its environment.
[[nodiscard]] const GoogleServices& google_services();

} // namespace quorvel
