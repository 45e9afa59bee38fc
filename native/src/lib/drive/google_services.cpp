/*
 * Builds the program's Google settings once from build-time constants and decides whether they
 * name a usable OAuth client. In the test build, an environment variable can point all three hosts
 * at a loopback fake and allow plain HTTP.
 */
#include "drive/google_services.h"

#ifdef QUORVEL_WEBDRIVER
#include <cstdlib>
#include <regex>
#endif

namespace quorvel {

namespace {

GoogleServices build_settings()
{
    return {
        .accounts_url = QUORVEL_GOOGLE_ACCOUNTS_URL,
        .oauth2_url = QUORVEL_GOOGLE_OAUTH2_URL,
        .apis_url = QUORVEL_GOOGLE_APIS_URL,
        .client_id = QUORVEL_GOOGLE_CLIENT_ID,
        .client_secret = QUORVEL_GOOGLE_CLIENT_SECRET,
    };
}

} // namespace

bool has_google_client(const GoogleServices& services)
{
    // A test server takes the placeholder client, so the identifier and secret are not compared.
    if (services.allow_plain_http)
        return true;
    return services.client_id != QUORVEL_GOOGLE_PLACEHOLDER_CLIENT_ID
        && services.client_secret != QUORVEL_GOOGLE_PLACEHOLDER_CLIENT_SECRET;
}

const GoogleServices& google_services()
{
    // The lambda runs once, on the first call, as a function-local static. Later calls see the
    // same value, whatever the environment holds by then.
    static const GoogleServices services = [] {
        GoogleServices settings = build_settings();
#ifdef QUORVEL_WEBDRIVER
        // The end-to-end tests point all three hosts at their fake on the
        // loopback address; anything else is ignored.
        const char* test_server = std::getenv("QUORVEL_TEST_GOOGLE");
        if (test_server && std::regex_match(test_server, std::regex("http://127\\.0\\.0\\.1:[1-9][0-9]{0,4}"))) {
            settings.accounts_url = settings.oauth2_url = settings.apis_url = test_server;
            settings.allow_plain_http = true;
        }
#endif
        return settings;
    }();
    return services;
}

} // namespace quorvel
