/*
 * Keeps the Google connection on disk and trades it for access to Google. The refresh token and
 * the e-mail are each sealed with encrypt_envelope_json and written beside the config file, and
 * each read opens them with open_with_application_key. google_access_token reads the stored
 * refresh token and posts a refresh grant to the token endpoint. Its failures are worded by
 * google_oauth_error, which replaces Google's description with plainer text for known codes. The
 * account e-mail comes from its sealed file when it can be read; otherwise it is fetched from
 * Drive and saved. Disconnecting tries to revoke the token at Google, then deletes both files
 * whatever the revocation's outcome.
 */
#include "drive/credentials.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "base/os_error.h"
#include "drive/drive_client.h"
#include "drive/drive_records.h"
#include "drive/form_encoding.h"
#include "drive/http_status.h"
#include "storage/config.h"
#include "storage/envelope.h"

namespace quorvel {

namespace {

// Used as the description when Google's error body has no error_description.
constexpr std::string_view kNoDetails = "No additional details were returned by Google.";

// Takes the config file's path and swaps its file name, so the credential files sit in the config
// file's directory; a config_path failure is passed on.
Result<std::filesystem::path> credential_path(const AppDirs& app, const char* file_name)
{
    auto path = QV_TRY(config_path(app));
    path.replace_filename(file_name);
    return path;
}

// A failed encryption returns the caller's message. Otherwise the sealed text is written
// atomically with owner-only mode, and the write's own status is returned.
Status seal(const AppDirs& app, const char* file_name, std::string_view text, const char* encrypt_failure)
{
    const auto sealed = encrypt_envelope_json(text);
    if (!sealed)
        return failure(encrypt_failure);
    const auto path = QV_TRY(credential_path(app, file_name));
    return atomic_write(path, *sealed, FileMode::Private);
}

// Any failure along the way (no path, an unreadable file, an envelope that will not open) gives
// nullopt, so the caller falls back to asking Drive.
std::optional<std::string> stored_email(const AppDirs& app)
{
    const auto path = credential_path(app, kGoogleEmailFileName);
    if (!path)
        return std::nullopt;
    const auto bytes = read_file(*path);
    if (!bytes)
        return std::nullopt;
    auto email = open_with_application_key(*bytes);
    if (!email)
        return std::nullopt;
    return std::move(*email);
}

// The description that replaces Google's for the codes a user can act on.
std::string_view known_description(std::string_view code, std::string_view description)
{
    // Codes are matched exactly. invalid_request is replaced only when Google's description
    // mentions the missing client secret; in every other case the original description is kept.
    if (code == "invalid_grant")
        return "The sign-in code expired or was already used. Please try signing in again.";
    if (code == "invalid_client")
        return "The configured Google OAuth client ID is invalid or has been deleted.";
    if (code == "invalid_request" && description.find("client_secret is missing") != std::string_view::npos)
        return "This client ID belongs to a confidential web app. Create a Google OAuth client of type Desktop app "
               "and replace GOOGLE_CLIENT_ID; do not add a client secret to this desktop app.";
    if (code == "unauthorized_client")
        return "This Google OAuth client is not permitted to use Google Drive backup. Enable the Drive API and the "
               "app-data scope for this client.";
    if (code == "redirect_uri_mismatch")
        return "The Google OAuth client must be configured as a Desktop app, or allow this app's loopback callback.";
    return description;
}

} // namespace

Status save_google_refresh_token(std::string_view refresh_token, const AppDirs& app)
{
    return seal(app, kGoogleTokenFileName, refresh_token, "Could not encrypt the Google Drive connection");
}

Status save_google_email(std::string_view email, const AppDirs& app)
{
    return seal(app, kGoogleEmailFileName, email, "Could not encrypt the Google account email");
}

// Any read failure, a missing file included, counts as not connected. A file that is present but
// cannot be opened gets its own message.
Result<std::string> google_refresh_token(const AppDirs& app)
{
    const auto path = QV_TRY(credential_path(app, kGoogleTokenFileName));
    const auto bytes = read_file(path);
    if (!bytes)
        return failure(kNotConnectedMessage);
    auto token = open_with_application_key(*bytes);
    if (!token)
        return failure("Google Drive connection data is unreadable");
    return std::move(*token);
}

Result<std::string> google_access_token(HttpsClient& client, const AppDirs& app)
{
    const auto refresh_token = QV_TRY(google_refresh_token(app));
    const GoogleServices& services = client.services();
    // The client ID and secret come from the client's services, so the grant uses whatever
    // services the client was created with.
    const std::string body = form_encode({
        {"client_id", services.client_id},
        {"client_secret", services.client_secret},
        {"refresh_token", refresh_token},
        {"grant_type", "refresh_token"},
    });
    auto reply = client.send({
        .method = "POST",
        .url = services.oauth2_url + "/token",
        .headers = {"Content-Type: application/x-www-form-urlencoded"},
        .body = body,
    });
    // A transport error keeps its own text, and a non-success status is worded by
    // google_oauth_error. A success body without access_token fails in the parser.
    if (!reply)
        return failure("Google token refresh failed: " + reply.error());
    if (!reply->success())
        return failure(google_oauth_error(reply->status, reply->body, "token refresh"));
    auto token = QV_TRY(parse_google_token_response(reply->body));
    return std::move(token.access_token);
}

std::string google_oauth_error(long status, std::string_view body, std::string_view operation)
{
    const GoogleOAuthError error = parse_google_oauth_error(body);
    std::string_view description = error.error_description ? std::string_view(*error.error_description) : kNoDetails;
    const std::string status_text = http_status_text(status);
    // Without an error code the description is used unchanged, because known_description keys on
    // the code. With a code, the code also goes into the message: invalid_grant gives "Google
    // token refresh failed (invalid_grant, HTTP …): The sign-in code expired…".
    if (!error.error)
        return "Google " + std::string(operation) + " failed (HTTP " + status_text + "): " + std::string(description);
    description = known_description(*error.error, description);
    return "Google " + std::string(operation) + " failed (" + *error.error + ", HTTP " + status_text
        + "): " + std::string(description);
}

// Only checks that the sealed token can be read. No request is made, so a token revoked at Google
// still counts as connected.
bool google_drive_connected(const AppDirs& app)
{
    return google_refresh_token(app).has_value();
}

std::optional<std::string> google_drive_account_email(const GoogleServices& services, const AppDirs& app)
{
    // The saved e-mail wins; the network path runs only when none can be read.
    if (auto email = stored_email(app))
        return email;
    auto client = HttpsClient::create(services, ClientKind::Standard);
    if (!client)
        return std::nullopt;
    const auto access_token = google_access_token(*client, app);
    if (!access_token)
        return std::nullopt;
    auto about = google_drive_about(*client, *access_token);
    // An empty address is treated as unknown and is not saved.
    if (!about || about->email_address.empty())
        return std::nullopt;
    // A failed save is ignored. The address is still returned, and the next call asks Drive again.
    static_cast<void>(save_google_email(about->email_address, app));
    return std::move(about->email_address);
}

Result<std::string> disconnect_google_drive(const GoogleServices& services, const AppDirs& app)
{
    bool revocation_failed = false;
    // Revocation is tried only when a token can be read. With no token, revocation_failed stays
    // false and the plain message is returned.
    if (const auto refresh_token = google_refresh_token(app)) {
        auto client = HttpsClient::create(services, ClientKind::Standard);
        if (client) {
            const std::string body = form_encode({{"token", *refresh_token}});
            const auto reply = client->send({
                .method = "POST",
                .url = services.oauth2_url + "/revoke",
                .headers = {"Content-Type: application/x-www-form-urlencoded"},
                .body = body,
            });
            // A transport error or any non-success reply counts as a failed revocation; it never
            // stops the local removal below.
            revocation_failed = !reply || !reply->success();
        } else {
            revocation_failed = true;
        }
    }

    // Removing the token file is the only step whose failure is reported. When that unlink fails,
    // the e-mail file is left in place as well.
    const auto token_path = QV_TRY(credential_path(app, kGoogleTokenFileName));
    if (path_exists(token_path) && ::unlink(token_path.c_str()) != 0)
        return failure("Could not remove the Google Drive connection: " + os_error_text(errno));
    // Removing the e-mail file is best-effort; a missing path or a failed unlink is ignored.
    if (const auto email_path = credential_path(app, kGoogleEmailFileName))
        static_cast<void>(::unlink(email_path->c_str()));

    if (revocation_failed)
        return std::string("Google Drive disconnected from Quorvel. Google could not be notified, so you may also "
                           "revoke Quorvel in your Google Account permissions.");
    return std::string("Google Drive disconnected.");
}

} // namespace quorvel
