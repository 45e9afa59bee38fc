// Owners for the C handles of GLib, GObject and libcurl: every owning local
// or member holds one of these, so no path forgets an unref.
#pragma once

#include <curl/curl.h>
#include <glib-object.h>

#include <memory>
#include <string>

namespace quorvel {

// A deleter that calls `Free` on the pointer; `Owned<GBytes, g_bytes_unref>`.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const
    {
        Free(pointer);
    }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// Any GObject (widgets, web views, streams, files, D-Bus connections).
template <typename T>
using GObjectPtr = Owned<T, g_object_unref>;

// Takes over a reference the caller did not own yet, as for objects handed
// to a callback.
template <typename T>
[[nodiscard]] GObjectPtr<T> ref_object(T* object)
{
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using VariantPtr = Owned<GVariant, g_variant_unref>;
using GMainContextPtr = Owned<GMainContext, g_main_context_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;

// Memory that GLib allocated for the caller: strings, arrays of strings.
template <typename T = gchar>
using GFreePtr = Owned<T, g_free>;
using GStringPtr = GFreePtr<gchar>;
using GStrvPtr = Owned<gchar*, g_strfreev>;

using CurlPtr = Owned<CURL, curl_easy_cleanup>;
using CurlListPtr = Owned<curl_slist, curl_slist_free_all>;

// The `GError**` out-parameter of a GLib call, owned:
//     GErrorSlot error;
//     g_file_load_contents(..., error.out());
//     if (error) return failure(error.message());
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() { g_clear_error(&m_error); }

    // The slot for the next call; an error still held is dropped first.
    [[nodiscard]] GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    [[nodiscard]] GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }

    // The error's message, or `fallback` when there is none.
    [[nodiscard]] std::string message(const char* fallback = "") const
    {
        return m_error && m_error->message ? m_error->message : fallback;
    }

private:
    GError* m_error = nullptr;
};

} // namespace quorvel
