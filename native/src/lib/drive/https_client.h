// The HTTPS client of one command: one libcurl easy handle, so that every
// request of the command reuses one connection. Time-outs are its settings;
// its error texts are libcurl's descriptions.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/handles.h"
#include "base/result.h"
#include "drive/google_services.h"

namespace quorvel {

// Standard: 30 s for a whole request. Upload: the same, and 10 s to connect.
enum class ClientKind { Standard, Upload };

// The most a reply body may hold.
inline constexpr std::size_t kJsonReplyLimit = std::size_t {16} << 20;
inline constexpr std::size_t kDownloadReplyLimit = std::size_t {1} << 30;

// libcurl sends a request again by itself when a reused connection drops
// before the reply comes. That is right for a request that may take effect
// twice to the same end, wrong for one that must not: a create that reached
// Drive would make a second file.
enum class Resend { Allowed, Never };

struct HttpRequest {
    std::string_view method = "GET"; // GET, POST, PATCH or DELETE
    std::string url;
    // In the order they are sent; the client adds "Expect:" (none).
    std::vector<std::string> headers;
    std::string_view body {}; // sent for POST and PATCH
    // Or the body in pieces, sent one after the other as if joined, so that
    // a large body is never copied into one string first.
    std::vector<std::string_view> body_parts {};
    std::size_t reply_limit = kJsonReplyLimit;
    Resend resend = Resend::Allowed; // Never: the body is sent once, or the request fails
};

struct HttpReply {
    long status = 0;
    std::string body;

    [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
};

class HttpsClient {
public:
    [[nodiscard]] static Result<HttpsClient> create(const GoogleServices& services, ClientKind kind);

    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) noexcept;
    ~HttpsClient();

    [[nodiscard]] const GoogleServices& services() const { return m_services; }

    // Sends one request and reads the whole reply. A failure to connect, send
    // or read is the client's error text. A reply whose status is outside
    // 200 to 299 and whose body then fails to arrive counts as having an
    // empty body.
    [[nodiscard]] Result<HttpReply> send(const HttpRequest& request);

    // Shorter limits, for tests.
    void set_timeouts(std::chrono::milliseconds total, std::chrono::milliseconds connect);

private:
    struct Transfer;
    struct Upload;

    HttpsClient(CurlPtr handle, const GoogleServices& services, ClientKind kind);

    CurlPtr m_handle;
    GoogleServices m_services;
    std::chrono::milliseconds m_total_timeout;
    std::chrono::milliseconds m_connect_timeout; // zero: bounded by the total
    std::unique_ptr<char[]> m_error_buffer;
};

// "Authorization: Bearer <token>".
[[nodiscard]] std::string bearer_header(std::string_view access_token);

} // namespace quorvel
