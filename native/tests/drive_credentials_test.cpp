// The credential files, the access token, the OAuth error texts and the
// account commands' bodies, against the fake Google.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "drive/credentials.h"
#include "fake_google.h"
#include "storage/envelope.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::FakeGoogle;
using testing::slurp;
using testing::spit;

// The fixture runs in a throwaway home, so config_dir() and the credential files start out absent
// for each test.
class Credentials : public testing::ThrowawayHome {
protected:
    std::filesystem::path token_file() const { return config_dir() / kGoogleTokenFileName; }
    std::filesystem::path email_file() const { return config_dir() / kGoogleEmailFileName; }

    // Only the permission bits are returned, for comparison with 0600.
    static unsigned mode_of(const std::filesystem::path& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 0777;
    }

    // A sign-in's refresh token, known to the fake and stored.
    std::string connect()
    {
        // The fake issues a refresh token it will accept later, and the test stores it as a
        // sign-in would. The log is then cleared, so the checks see only later requests.
        const std::string refresh_token = fake.control("issueTokens")["refresh_token"];
        EXPECT_TRUE(save_google_refresh_token(refresh_token));
        fake.control("clearLog");
        return refresh_token;
    }

    HttpsClient client() const { return *HttpsClient::create(fake.services(), ClientKind::Standard); }

    FakeGoogle fake;
};

TEST_F(Credentials, SealedPrivateFilesRoundTrip)
{
    EXPECT_FALSE(google_drive_connected());
    EXPECT_EQ(google_refresh_token().error(), "Google Drive is not connected");

    // With umask 0, the test proves that the 0600 mode comes from the save code, not from the
    // process umask. The e-mail file is set up beforehand at 0644 holding "old", so the save must
    // also tighten an existing file.
    const mode_t previous = ::umask(0);
    std::filesystem::create_directories(config_dir());
    spit(email_file(), "old");
    std::filesystem::permissions(email_file(), std::filesystem::perms(0644));
    const auto saved_token = save_google_refresh_token("1//refresh token");
    const auto saved_email = save_google_email("writer@example.com");
    ::umask(previous);
    ASSERT_TRUE(saved_token) << saved_token.error();
    ASSERT_TRUE(saved_email) << saved_email.error();

    EXPECT_EQ(mode_of(token_file()), 0600u);
    EXPECT_EQ(mode_of(email_file()), 0600u);
    // Each file is an envelope sealed with key version 1, whose signature equals the application
    // key's fingerprint.
    for (const auto& path : {token_file(), email_file()}) {
        const auto envelope = parse_envelope(slurp(path));
        ASSERT_TRUE(envelope) << path;
        EXPECT_EQ(envelope->key_version, 1u);
        EXPECT_EQ(envelope->signature, application_key_fingerprint());
    }
    EXPECT_EQ(google_refresh_token().value(), "1//refresh token");
    EXPECT_TRUE(google_drive_connected());
    // The e-mail address comes from its file, and the empty log shows no request was made to get
    // it.
    EXPECT_EQ(google_drive_account_email(fake.services()).value(), "writer@example.com");
    EXPECT_TRUE(fake.log().empty());
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_dir()), {}), 2);
}

TEST_F(Credentials, UnreadableTokenFilesReadAsNotConnected)
{
    // A key other than the application's. Tokens sealed with it cannot be opened.
    Key other {};
    other[0] = 1;
    // A wrong key, an envelope missing its fields, text that is not JSON and an empty file all
    // give the same text. Each counts as not connected.
    const std::vector<std::pair<std::string, std::string>> cases {
        {testing::seal_with(other, "1//token", 1), "Google Drive connection data is unreadable"},
        {"{\"nonce\":\"AAAA\"}", "Google Drive connection data is unreadable"},
        {"not json", "Google Drive connection data is unreadable"},
        {"", "Google Drive connection data is unreadable"},
    };
    std::filesystem::create_directories(config_dir());
    for (const auto& [bytes, message] : cases) {
        spit(token_file(), bytes);
        EXPECT_EQ(google_refresh_token().error(), message) << bytes;
        EXPECT_FALSE(google_drive_connected());
    }
    // A damaged envelope of the right key.
    ASSERT_TRUE(save_google_refresh_token("1//token"));
    std::string sealed = slurp(token_file());
    sealed[sealed.find("\"cipher\":\"") + 12] ^= 1;
    spit(token_file(), sealed);
    EXPECT_EQ(google_refresh_token().error(), "Google Drive connection data is unreadable");

    std::filesystem::remove(token_file());
    // A directory where the token file should be reads as "not connected", not as unreadable data.
    std::filesystem::create_directory(token_file());
    EXPECT_EQ(google_refresh_token().error(), "Google Drive is not connected");
}

TEST_F(Credentials, AccessTokenComesFromOneRefreshGrantEachTime)
{
    const std::string refresh_token = connect();
    const std::string before = slurp(token_file());
    // The fake now also sends back a refresh token. The stored file must stay byte for byte the
    // same.
    fake.control("configure", {{"refreshReplyRefreshToken", true}});

    auto drive = client();
    const auto first = google_access_token(drive);
    const auto second = google_access_token(drive);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    // Each call makes its own refresh grant, so two calls give two different access tokens and two
    // requests.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(slurp(token_file()), before);

    const auto log = fake.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"], "/token");
    // The form body holds the client id and secret, the refresh token and the grant type, in that
    // order.
    std::string wanted = "client_id=123456789012-0a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p.apps.googleusercontent.com"
                         "&client_secret=GOKRMN-QvRzEgDwOnUsLdEuWcXlWwAbBq60&refresh_token=";
    // Only '/' is percent-encoded in the expected body. Every other character of the fake's token
    // is expected to pass as it is.
    for (const char character : refresh_token)
        wanted += character == '/' ? std::string("%2F") : std::string(1, character);
    wanted += "&grant_type=refresh_token";
    EXPECT_EQ(log[0]["body"], wanted);
}

TEST_F(Credentials, AccessTokenFailures)
{
    auto drive = client();
    // With nothing stored, no request is sent.
    EXPECT_EQ(google_access_token(drive).error(), "Google Drive is not connected");
    EXPECT_TRUE(fake.log().empty());

    const std::string refresh_token = connect();
    fake.control("fault", {{"operation", "token"}, {"status", 200}, {"body", "{\"token_type\":\"Bearer\"}"}});
    // The body is 23 characters long, so the reader reports the missing access_token at column 23.
    EXPECT_EQ(google_access_token(drive).error(), "missing field `access_token` at line 1 column 23");
    fake.control("fault", {{"operation", "token"}, {"status", 502}, {"body", "html"}});
    EXPECT_EQ(google_access_token(drive).error(),
        "Google token refresh failed (HTTP 502 Bad Gateway): No additional details were returned by Google.");

    // Google no longer accepts the stored token; the program stays connected.
    fake.control("reset");
    EXPECT_EQ(google_access_token(drive).error(),
        "Google token refresh failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already "
        "used. Please try signing in again.");
    EXPECT_TRUE(google_drive_connected());

    // Only the OAuth address is unreachable. The transport error follows a fixed prefix and must
    // not include the refresh token.
    GoogleServices offline = fake.services();
    offline.oauth2_url = "http://127.0.0.1:9";
    auto unreachable = *HttpsClient::create(offline, ClientKind::Standard);
    const auto failed = google_access_token(unreachable);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Google token refresh failed: Failed to connect to 127.0.0.1 port 9"))
        << failed.error();
    EXPECT_EQ(failed.error().find(refresh_token), std::string::npos);
}

TEST(GoogleOAuthError, MessagesForFailedTokenReplies)
{
    const std::string refresh = "Google token refresh failed (";
    // Known error codes map to fixed advice. invalid_request gets special advice only for the
    // missing client_secret description, and otherwise passes its description through. A code that
    // differs only in case is not mapped. An empty description stays empty. A duplicated "error"
    // key or a non-string value drops the code and gives the default text.
    const std::vector<std::tuple<long, std::string, std::string>> cases {
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
            refresh + "invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. Please try signing in again."},
        {401, R"({"error":"invalid_client","error_description":"The OAuth client was not found."})",
            refresh + "invalid_client, HTTP 401 Unauthorized): The configured Google OAuth client ID is invalid or has been deleted."},
        {400, R"({"error":"invalid_request","error_description":"client_secret is missing."})",
            refresh + "invalid_request, HTTP 400 Bad Request): This client ID belongs to a confidential web app. Create a Google OAuth client of type Desktop app and replace GOOGLE_CLIENT_ID; do not add a client secret to this desktop app."},
        {400, R"({"error":"invalid_request","error_description":"Missing required parameter: code"})",
            refresh + "invalid_request, HTTP 400 Bad Request): Missing required parameter: code"},
        {400, R"({"error":"invalid_request"})",
            refresh + "invalid_request, HTTP 400 Bad Request): No additional details were returned by Google."},
        {400, R"({"error":"unauthorized_client","error_description":"Unauthorized"})",
            refresh + "unauthorized_client, HTTP 400 Bad Request): This Google OAuth client is not permitted to use Google Drive backup. Enable the Drive API and the app-data scope for this client."},
        {400, R"({"error":"redirect_uri_mismatch","error_description":"Bad Request"})",
            refresh + "redirect_uri_mismatch, HTTP 400 Bad Request): The Google OAuth client must be configured as a Desktop app, or allow this app's loopback callback."},
        {400, R"({"error":"slow_down"})", refresh + "slow_down, HTTP 400 Bad Request): No additional details were returned by Google."},
        {400, R"({"error":"Invalid_Grant","error_description":""})", refresh + "Invalid_Grant, HTTP 400 Bad Request): "},
        {400, R"({"error_description":"Only this"})", refresh + "HTTP 400 Bad Request): Only this"},
        {502, "<html><body>Bad Gateway</body></html>", refresh + "HTTP 502 Bad Gateway): No additional details were returned by Google."},
        {400, R"({"error":"invalid_grant","error":"invalid_grant"})", refresh + "HTTP 400 Bad Request): No additional details were returned by Google."},
        {400, R"({"error":7})", refresh + "HTTP 400 Bad Request): No additional details were returned by Google."},
        {599, "", refresh + "HTTP 599 <unknown status code>): No additional details were returned by Google."},
    };
    for (const auto& [status, body, message] : cases)
        EXPECT_EQ(google_oauth_error(status, body, "token refresh"), message) << body;
    // The operation word fills "Google <operation> failed".
    EXPECT_EQ(google_oauth_error(400, R"({"error":"invalid_grant"})", "sign-in"),
        "Google sign-in failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. "
        "Please try signing in again.");
}

TEST_F(Credentials, AccountEmailFromItsFileOrFromDrive)
{
    // When not connected, the result is nullopt and no request is sent.
    EXPECT_EQ(google_drive_account_email(fake.services()), std::nullopt);
    EXPECT_TRUE(fake.log().empty());

    connect();
    // An empty address from Drive gives nullopt and writes no e-mail file.
    fake.control("configure", {{"email", ""}});
    EXPECT_EQ(google_drive_account_email(fake.services()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(email_file()));

    fake.control("configure", {{"email", "found@example.com"}});
    fake.control("clearLog");
    EXPECT_EQ(google_drive_account_email(fake.services()), "found@example.com");
    std::vector<std::string> operations;
    for (const auto& entry : fake.log())
        operations.push_back(entry["operation"].get<std::string>() + " " + entry["rawQuery"].get<std::string>());
    // Fetching the address takes a token refresh and then the about request. The address is then
    // stored at 0600.
    EXPECT_EQ(operations, (std::vector<std::string> {"token ", "about fields=user(emailAddress)"}));
    EXPECT_EQ(mode_of(email_file()), 0600u);
    fake.control("clearLog");
    // The second call reads the stored file and sends nothing.
    EXPECT_EQ(google_drive_account_email(fake.services()), "found@example.com");
    EXPECT_TRUE(fake.log().empty());

    // With the file removed and the about request failing, the result is nullopt rather than an
    // error.
    std::filesystem::remove(email_file());
    fake.control("fault", {{"operation", "about"}, {"status", 500}});
    EXPECT_EQ(google_drive_account_email(fake.services()), std::nullopt);
}

TEST_F(Credentials, DisconnectRevokesAndRemovesBothFiles)
{
    // Nothing stored: nothing sent.
    EXPECT_EQ(disconnect_google_drive(fake.services()).value(), "Google Drive disconnected.");
    EXPECT_TRUE(fake.log().empty());

    const std::string refresh_token = connect();
    ASSERT_TRUE(save_google_email("writer@example.com"));
    EXPECT_EQ(disconnect_google_drive(fake.services()).value(), "Google Drive disconnected.");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(std::filesystem::exists(email_file()));
    EXPECT_FALSE(fake.control("refreshTokenValid", {{"refresh_token", refresh_token}}).get<bool>());
    const auto log = fake.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/revoke");
    // In the expected body, the token's second and third characters are slashes, each sent as %2F.
    // The rest of the token follows from index 3.
    EXPECT_EQ(log[0]["body"], "token=" + refresh_token.substr(0, 1) + "%2F%2F" + refresh_token.substr(3));

    // When revocation fails or cannot be reached, disconnecting still succeeds and still removes
    // both files. Only the returned text changes.
    const std::string failed = "Google Drive disconnected from Quorvel. Google could not be notified, so you may also "
                               "revoke Quorvel in your Google Account permissions.";
    connect();
    ASSERT_TRUE(save_google_email("writer@example.com"));
    fake.control("fault", {{"operation", "revoke"}, {"status", 503}});
    EXPECT_EQ(disconnect_google_drive(fake.services()).value(), failed);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(std::filesystem::exists(email_file()));

    connect();
    GoogleServices offline = fake.services();
    offline.oauth2_url = "http://127.0.0.1:9";
    EXPECT_EQ(disconnect_google_drive(offline).value(), failed);
    EXPECT_FALSE(std::filesystem::exists(token_file()));

    // A token file of another key is removed without a revocation.
    Key other {};
    // A token sealed with another key cannot be read, so it is removed without any revocation
    // request.
    spit(token_file(), testing::seal_with(other, "1//token", 1));
    fake.control("clearLog");
    EXPECT_EQ(disconnect_google_drive(fake.services()).value(), "Google Drive disconnected.");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(fake.log().empty());

    // A directory in the token file's place: the removal error, the e-mail file kept.
    std::filesystem::create_directory(token_file());
    ASSERT_TRUE(save_google_email("writer@example.com"));
    EXPECT_EQ(disconnect_google_drive(fake.services()).error(),
        "Could not remove the Google Drive connection: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::exists(email_file()));
}

} // namespace
} // namespace quorvel
