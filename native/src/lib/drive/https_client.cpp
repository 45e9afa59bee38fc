/*
 * Turns an HttpRequest into one blocking libcurl transfer on the client's own easy handle. send
 * resets the handle and sets the headers, protocols, limits and callbacks. It then hands the body
 * over either inline or through Upload's reader and seeker. As libcurl calls back, Transfer
 * collects the status, header state and body, and stops at the reply limit. send then maps
 * libcurl's result and Transfer's state to a reply or an error text. The handle and error buffer
 * are shared by every send on one client, so calls to send on one client must not overlap.
 */
#include "drive/https_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

namespace quorvel {

namespace {

// The total bounds every request. Only the Upload kind gets a connect limit; Standard passes zero,
// so its connection time is bounded by the total alone.
constexpr std::chrono::milliseconds kTotalTimeout {30'000};
constexpr std::chrono::milliseconds kUploadConnectTimeout {10'000};

// The text libcurl gives a transfer stopped for its size.
constexpr const char* kTooLargeMessage = "Maximum file size exceeded";

} // namespace

// What the callbacks of one transfer fill in.
struct HttpsClient::Transfer {
    // The most bytes the body may hold; it is copied from the request's reply_limit.
    std::size_t limit = 0;
    std::string body;
    bool too_large = false;
    bool headers_complete = false;
    long status = 0;

    // Returning less than the chunk's length makes libcurl abort the transfer; too_large lets send
    // report the size instead of a write error. Example: limit 100, body at 90, a 20-byte chunk:
    // 110 > 100, so nothing is appended and 0 is returned.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        if (transfer.body.size() + length > transfer.limit) {
            transfer.too_large = true;
            return 0;
        }
        transfer.body.append(data, length);
        return length;
    }

    // Notes the status line and the end of each header block; an interim
    // reply (1xx) starts over.
    static std::size_t header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        // The code is the three characters after the first blank. "HTTP/1.1 404 Not Found" gives
        // 404, and "HTTP/2 200" gives 200.
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new header block, so after "100 Continue" the final
            // reply's headers are the ones that count.
            transfer.headers_complete = false;
            const std::size_t blank = line.find(' ');
            if (blank != std::string_view::npos)
                transfer.status = std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        } else if (line == "\r\n" || line == "\n") {
            // A blank line ends a block, and it counts as complete only for a final status. After
            // a 1xx status the flag stays false.
            transfer.headers_complete = transfer.status >= 200;
        } else if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
            // Room for the whole body at once, when the reply says its size.
            const auto length = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
            // A declared length over the limit reserves nothing; write stops such a body when it
            // passes the limit.
            if (length <= transfer.limit)
                transfer.body.reserve(length);
        }
        return size * count;
    }
};

// The pieces of a body, read in order; libcurl seeks back to the start when
// it sends the request again over a fresh connection, which a body sent once
// refuses.
struct HttpsClient::Upload {
    // Views into the caller's request, which must outlive the transfer.
    std::span<const std::string_view> parts;
    Resend resend = Resend::Allowed;
    // The read position: the index of the current piece and the byte within it.
    std::size_t part = 0;
    std::size_t offset = 0;

    // The sum of all pieces, given to libcurl as the body's length before any byte is read.
    [[nodiscard]] curl_off_t size() const
    {
        curl_off_t total = 0;
        for (const std::string_view piece : parts)
            total += static_cast<curl_off_t>(piece.size());
        return total;
    }

    // Fills the buffer across piece boundaries. With pieces "ab" and "cde" and room for 4, it
    // copies "ab" then "cd", leaving part 1 at offset 2. The next call gives "e", and the one
    // after returns 0, which ends the body.
    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* user)
    {
        auto& upload = *static_cast<Upload*>(user);
        const std::size_t room = size * count;
        std::size_t filled = 0;
        while (filled < room && upload.part < upload.parts.size()) {
            const std::string_view piece = upload.parts[upload.part].substr(upload.offset);
            const std::size_t length = std::min(piece.size(), room - filled);
            std::memcpy(buffer + filled, piece.data(), length);
            filled += length;
            upload.offset += length;
            if (upload.offset == upload.parts[upload.part].size()) {
                ++upload.part;
                upload.offset = 0;
            }
        }
        return filled;
    }

    // Only absolute positions are served. With Resend::Never a seek is refused once any byte has
    // been read, so libcurl cannot send the body a second time.
    static int seek(void* user, curl_off_t offset, int origin)
    {
        auto& upload = *static_cast<Upload*>(user);
        if (origin != SEEK_SET || offset < 0)
            return CURL_SEEKFUNC_CANTSEEK;
        if (upload.resend == Resend::Never && (upload.part != 0 || upload.offset != 0))
            return CURL_SEEKFUNC_CANTSEEK;
        upload.part = 0;
        upload.offset = 0;
        auto remaining = static_cast<std::size_t>(offset);
        // Skips whole pieces. With "ab" and "cde", offset 4 skips piece 0 (2 left), stops at piece
        // 1 (size 3 > 2), and resumes at "e".
        while (upload.part < upload.parts.size() && remaining >= upload.parts[upload.part].size()) {
            remaining -= upload.parts[upload.part].size();
            ++upload.part;
        }
        // An offset equal to the total lands at the end with nothing left, and that is accepted; a
        // larger offset fails.
        if (remaining > 0 && upload.part == upload.parts.size())
            return CURL_SEEKFUNC_FAIL;
        upload.offset = remaining;
        return CURL_SEEKFUNC_OK;
    }
};

// The error buffer is on the heap, so its address stays the same when the client is moved.
HttpsClient::HttpsClient(CurlPtr handle, const GoogleServices& services, ClientKind kind)
    : m_handle(std::move(handle))
    , m_services(services)
    , m_total_timeout(kTotalTimeout)
    , m_connect_timeout(kind == ClientKind::Upload ? kUploadConnectTimeout : std::chrono::milliseconds::zero())
    , m_error_buffer(std::make_unique<char[]>(CURL_ERROR_SIZE))
{
}

HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

// The global set-up's result is kept, so a failed set-up fails every later create with the same
// text.
Result<HttpsClient> HttpsClient::create(const GoogleServices& services, ClientKind kind)
{
    // libcurl's global set-up is not thread-safe; do it once, before any handle.
    static std::once_flag initialised;
    static CURLcode global = CURLE_OK;
    std::call_once(initialised, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK)
        return failure(curl_easy_strerror(global));
    CurlPtr handle(curl_easy_init());
    if (!handle)
        return failure(curl_easy_strerror(CURLE_FAILED_INIT));
    return HttpsClient(std::move(handle), services, kind);
}

void HttpsClient::set_timeouts(std::chrono::milliseconds total, std::chrono::milliseconds connect)
{
    m_total_timeout = total;
    m_connect_timeout = connect;
}

Result<HttpReply> HttpsClient::send(const HttpRequest& request)
{
    // The reset also clears every option of the previous send, so each one below is set again.
    CURL* handle = m_handle.get();
    // A reset keeps the handle's live connections, so the next request reuses them.
    curl_easy_reset(handle);

    Transfer transfer;
    transfer.limit = request.reply_limit;
    CurlListPtr headers;
    for (const std::string& header : request.headers) {
        curl_slist* list = curl_slist_append(headers.get(), header.c_str());
        if (!list)
            return failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        // On success curl_slist_append returns the head of the same list. Releasing before the
        // reset keeps that list from being freed. On failure the old list stays owned and is freed
        // on return.
        static_cast<void>(headers.release());
        headers.reset(list);
    }
    // libcurl would otherwise ask for 100-continue above 1 MiB and wait a
    // second for servers that never answer it.
    if (curl_slist* list = curl_slist_append(headers.get(), "Expect:")) {
        static_cast<void>(headers.release());
        headers.reset(list);
    }

    // Plain HTTP is allowed only for the test server, for both the first request and any redirect.
    const char* protocols = m_services.allow_plain_http ? "http,https" : "https";
    // Clearing the buffer keeps a message from an earlier send from being reported for this one.
    m_error_buffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_error_buffer.get());
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Stops libcurl from using signals for its time-outs, which a threaded process needs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connect_timeout.count()));
    // This lets libcurl stop early on a declared length over the limit; write's own check covers
    // bodies without one.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.reply_limit));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    const std::string method(request.method);
    // A body sent once goes through the reader, whose seek can refuse.
    const std::string_view whole[] {request.body};
    Upload upload {request.body_parts.empty() && request.resend == Resend::Never
            ? std::span<const std::string_view>(whole)
            : std::span<const std::string_view>(request.body_parts),
        request.resend};
    // Only POST and PATCH carry a body. PATCH is set up as a POST and renamed, so it gets the same
    // body options.
    if (method == "POST" || method == "PATCH") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (upload.parts.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        } else {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, upload.size());
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Upload::read);
            curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
            curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &Upload::seek);
            curl_easy_setopt(handle, CURLOPT_SEEKDATA, &upload);
        }
        if (method == "PATCH")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
    } else if (method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        // An error status whose headers arrived is returned with an empty body, even if reading
        // the body then failed or ran out of time.
        if (transfer.headers_complete && (transfer.status < 200 || transfer.status > 299))
            return HttpReply {transfer.status, {}};
        // The fixed size text is checked before the buffer, so it replaces libcurl's own message
        // for a write that was cut short.
        if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
            return failure(kTooLargeMessage);
        if (m_error_buffer[0] != '\0')
            return failure(std::string(m_error_buffer.get()));
        return failure(curl_easy_strerror(code));
    }
    long status = 0;
    // The status comes from libcurl, and the collected body is moved into the reply.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return HttpReply {status, std::move(transfer.body)};
}

std::string bearer_header(std::string_view access_token)
{
    std::string header = "Authorization: Bearer ";
    header += access_token;
    return header;
}

} // namespace quorvel
