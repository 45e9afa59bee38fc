#include "drive/sign_in.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/handles.h"
#include "base/os_error.h"
#include "base/system_browser.h"
#include "base/text.h"
#include "drive/credentials.h"
#include "drive/drive_records.h"
#include "drive/form_encoding.h"
#include "drive/https_client.h"

namespace quorvel {

namespace {

// kCallbackWait is how long the browser step may take, kAcceptPause is the wait between accept
// attempts, and kCallbackBytes is the most of the browser's request that is read.
constexpr std::chrono::seconds kCallbackWait {180};
constexpr std::chrono::milliseconds kAcceptPause {50};
constexpr std::size_t kCallbackBytes = 8192;
constexpr std::string_view kScope
    = "https://www.googleapis.com/auth/drive.appdata https://www.googleapis.com/auth/userinfo.email";

// Owns one descriptor and closes it on scope exit. It cannot be copied, so only one owner closes
// it.
class Socket {
public:
    explicit Socket(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

using CurlUrlPtr = Owned<CURLU, curl_url_cleanup>;
using CurlTextPtr = Owned<char, curl_free>;

Status send_all(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a browser that has already closed into an EPIPE error instead of a
        // SIGPIPE.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error_text(errno));
        }
        // A partial send drops what went out, and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// The raw query of the request target, read as a URL after "http://localhost".
Result<std::string> callback_query(std::string_view target)
{
    CurlUrlPtr url(curl_url());
    if (!url)
        return failure(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    // The target is a path such as "/?state=s&code=c". Joined to a host, libcurl parses it as a
    // URL, and the raw query is "state=s&code=c".
    const std::string text = "http://localhost" + std::string(target);
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
        return failure(curl_url_strerror(code));
    char* query = nullptr;
    const CURLUcode code = curl_url_get(url.get(), CURLUPART_QUERY, &query, 0);
    // The libcurl-allocated text is freed on every return below.
    CurlTextPtr owned(query);
    // With no query, the result is empty, so the state check later fails.
    if (code == CURLUE_NO_QUERY)
        return std::string();
    if (code != CURLUE_OK)
        return failure(curl_url_strerror(code));
    return std::string(query);
}

Result<std::string> random_base64url(std::size_t length)
{
    std::string bytes(length, '\0');
    if (!random_bytes(std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size())))
        return failure("The system's random source failed");
    return base64url_encode(bytes);
}

} // namespace

Result<std::string> receive_google_authorization(int listener, std::string_view state, std::chrono::milliseconds wait)
{
    // Non-blocking, so accept returns EAGAIN instead of blocking, and the loop can check the
    // deadline between pauses.
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0)
        return failure(os_error_text(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;

    int accepted = -1;
    for (;;) {
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return failure(os_error_text(errno));
        // The deadline is checked only when no connection is waiting, so a waiting connection is
        // always taken.
        if (std::chrono::steady_clock::now() >= deadline)
            return failure("Google sign-in timed out");
        std::this_thread::sleep_for(kAcceptPause);
    }
    const Socket connection(accepted);

    // One read of what the browser sent, waiting no longer than the deadline.
    for (;;) {
        // The time left is rounded up and clamped at zero. With 1.2 ms left poll gets 2 ms; past
        // the deadline it gets 0 and returns at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable {connection.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0)
            break;
        if (ready == 0)
            return failure("Google sign-in timed out");
        if (errno != EINTR)
            return failure(os_error_text(errno));
    }
    // Only this one read is parsed, at most kCallbackBytes bytes of the browser's request.
    std::array<char, kCallbackBytes> buffer {};
    ssize_t length = -1;
    do {
        length = ::read(connection.get(), buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    if (length < 0)
        return failure(os_error_text(errno));
    const std::string request = lossy_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(length)));

    // A request line such as "GET /?state=s&code=c HTTP/1.1" splits into method, target and
    // version; the target is the second piece.
    const auto pieces = split_at_unicode_white_space(request);
    if (pieces.size() < 2)
        return failure("Invalid Google OAuth callback");
    const auto query = QV_TRY(callback_query(pieces[1]));
    std::optional<std::string> callback_state;
    std::optional<std::string> code;
    // If a name repeats, its last value is the one kept.
    for (auto& [name, value] : form_decode(query)) {
        if (name == "state")
            callback_state = std::move(value);
        else if (name == "code")
            code = std::move(value);
    }

    // The browser gets the same page whatever the checks find.
    QV_CHECK(send_all(connection.get(), kSignInReply));
    // The reply has already been sent. State is checked before code, so a wrong or missing state
    // fails even when a code is present.
    if (!callback_state || *callback_state != state)
        return failure("Google sign-in validation failed");
    if (!code)
        return failure("Google sign-in was cancelled or denied");
    return std::move(*code);
}

Status sign_in_google_drive(const GoogleServices& services, const AppDirs& app)
{
    if (!has_google_client(services))
        return failure(kNoGoogleClientMessage);
    std::string code;
    std::string redirect_uri;
    std::string verifier;
    {
        // The listener lives in this block, so it is closed once the callback is received, before
        // any request to Google.
        const Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0)
            return failure(os_error_text(errno));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener.get(), 128) != 0)
            return failure(os_error_text(errno));
        socklen_t address_length = sizeof address;
        if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &address_length) != 0)
            return failure(os_error_text(errno));

        redirect_uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // The challenge is the base64url SHA-256 of the verifier's text, sent with method S256.
        // Only the verifier, sent at the exchange, matches it.
        verifier = QV_TRY(random_base64url(64));
        // A fresh state ties the callback to this attempt; receive_google_authorization compares
        // it exactly.
        const std::string state = QV_TRY(random_base64url(32));
        const auto digest = sha256(std::span(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size()));
        const std::string challenge = base64url_encode(
            std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));

        // form_encode escapes each value, so the scope's blank becomes "+" and its ":" and "/" are
        // percent-escaped. The request asks for offline access with a consent prompt.
        const std::string authorization_url = services.accounts_url + "/o/oauth2/v2/auth?"
            + form_encode({
                {"client_id", services.client_id},
                {"redirect_uri", redirect_uri},
                {"response_type", "code"},
                {"scope", kScope},
                {"code_challenge", challenge},
                {"code_challenge_method", "S256"},
                {"access_type", "offline"},
                {"prompt", "consent"},
                {"state", state},
            });
        QV_CHECK(open_system_browser(authorization_url));
        code = QV_TRY(receive_google_authorization(listener.get(), state, kCallbackWait));
    }

    // The HTTPS client is created only after the browser step.
    auto client = HttpsClient::create(services, ClientKind::Standard);
    if (!client)
        return failure("Google sign-in failed: " + client.error());
    // The exchange repeats the redirect_uri of the authorization request and adds the verifier.
    const std::string exchange = form_encode({
        {"client_id", services.client_id},
        {"client_secret", services.client_secret},
        {"code", code},
        {"code_verifier", verifier},
        {"redirect_uri", redirect_uri},
        {"grant_type", "authorization_code"},
    });
    const auto reply = client->send({
        .method = "POST",
        .url = services.oauth2_url + "/token",
        .headers = {"Content-Type: application/x-www-form-urlencoded"},
        .body = exchange,
    });
    if (!reply)
        return failure("Google sign-in failed: " + reply.error());
    // A reply outside 200 to 299 is described from its status and body by google_oauth_error.
    if (!reply->success())
        return failure(google_oauth_error(reply->status, reply->body, "sign-in"));
    const auto tokens = QV_TRY(parse_google_token_response(reply->body));
    // Without a refresh token there is nothing to store for later commands, so the sign-in fails.
    if (tokens.refresh_token.empty())
        return failure("Google did not return a refresh token");
    // The token is saved before the user-info request, so a failure to identify the account leaves
    // it stored.
    QV_CHECK(save_google_refresh_token(tokens.refresh_token, app));

    // The exchange's access token is used only for this request.
    const auto user_reply = client->send({
        .method = "GET",
        .url = services.apis_url + "/oauth2/v2/userinfo",
        .headers = {bearer_header(tokens.access_token)},
    });
    if (!user_reply)
        return failure("Could not identify the signed-in Google account: " + user_reply.error());
    if (!user_reply->success())
        return failure("Could not identify the signed-in Google account");
    const auto user = QV_TRY(parse_google_user_info(user_reply->body));
    return save_google_email(user.email, app);
}

} // namespace quorvel
