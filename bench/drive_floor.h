// What the Drive benchmarks share: timing, medians, and the floor they are
// measured against, a plain libcurl loop on one handle, one request per file.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace drive_bench {

// Uses steady_clock, so a change to the wall clock during the body cannot skew the time; the
// result is in seconds.
inline double seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The vector is taken by value, so the sort leaves the caller's order alone. The element at size /
// 2 is the middle for odd counts (5 values gives index 2) and the upper middle for even counts (4
// values gives index 2).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A libcurl write callback. Returning size * count tells libcurl every byte was taken; any other
// value would make libcurl end the transfer.
inline std::size_t append(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A multipart create's body, as the client sends it.
inline std::string multipart(const std::string& name, const std::string& bytes)
{
    // The boundary matches the one in kMultipartType, and the metadata places each file in
    // appDataFolder.
    return "--quorvel-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"" + name
        + "\",\"parents\":[\"appDataFolder\"]}\r\n--quorvel-boundary\r\nContent-Type: application/octet-stream\r\n\r\n"
        + bytes + "\r\n--quorvel-boundary--\r\n";
}

// A whole header line, added as a header by post.
inline constexpr const char* kMultipartType = "Content-Type: multipart/related; boundary=quorvel-boundary";

// The floor: one handle, one request per file, nothing else.
class PlainLoop {
public:
    explicit PlainLoop(const std::string& token)
        : m_handle(curl_easy_init())
    {
        // The empty "Expect:" removes the 100-continue header libcurl adds to large POST bodies,
        // so a post does not wait for the server's go-ahead.
        m_headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
        m_headers = curl_slist_append(m_headers, "Expect:");
    }
    ~PlainLoop()
    {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_handle);
    }
    PlainLoop(const PlainLoop&) = delete;
    PlainLoop& operator=(const PlainLoop&) = delete;

    std::size_t get(const std::string& url)
    {
        std::string body;
        // curl_easy_reset clears the previous request's options but keeps the live connection, so
        // every request after the first reuses it.
        curl_easy_reset(m_handle);
        curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(m_handle);
        return body.size();
    }

    void post(const std::string& url, const std::string& content_type, const std::string& payload)
    {
        std::string body;
        // Each post builds its own list: Content-Type first, then copies of the shared headers. It
        // is freed only after perform, because libcurl reads it during the transfer.
        curl_slist* headers = curl_slist_append(nullptr, content_type.c_str());
        for (curl_slist* item = m_headers; item; item = item->next)
            headers = curl_slist_append(headers, item->data);
        curl_easy_reset(m_handle);
        curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
        // libcurl does not copy POSTFIELDS, so payload must stay alive until perform returns,
        // which the reference parameter ensures.
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(m_handle);
        curl_slist_free_all(headers);
    }

private:
    // Owned by the instance and cleaned up in the destructor, which is why copying is deleted.
    CURL* m_handle;
    curl_slist* m_headers = nullptr;
};

} // namespace drive_bench
