/*
 * Serves the web root embedded in the program, stored Brotli-compressed. serve_embedded_path
 * normalizes a request path and tries a short list of keys through find_embedded_file. That
 * function binary-searches the assets, so they must be sorted by path, and decompresses the match.
 * The bytes are paired with a content type taken from the requested path's extension.
 */
#include "shell/assets.h"

#include "base/handles.h"
#include "shell/embedded_assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

std::optional<std::string> decompress(std::string_view brotli)
{
    // The deleter frees the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::string output;
    auto available_in = brotli.size();
    auto next_in = reinterpret_cast<const uint8_t*>(brotli.data());
    BrotliDecoderResult result;
    // Decodes in 64 KiB rounds, appending what each round produced, until the decoder stops asking
    // for more output room.
    do {
        uint8_t chunk[64 * 1024];
        size_t available_out = sizeof chunk;
        uint8_t* next_out = chunk;
        result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Input that is corrupt or ends too early gives nothing rather than a partial file.
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    return output;
}

// Percent-decodes a path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view path)
{
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Only a % followed by two hex digits is decoded; "%4" or "%zz" stays as written. E.g.
        // "a%20b" becomes "a b".
        if (path[i] == '%' && i + 2 < path.size() && g_ascii_isxdigit(path[i + 1]) && g_ascii_isxdigit(path[i + 2])) {
            bytes += static_cast<char>(g_ascii_xdigit_value(path[i + 1]) * 16 + g_ascii_xdigit_value(path[i + 2]));
            i += 2;
        } else {
            bytes += path[i];
        }
    }
    // Byte sequences produced by the escapes that are not UTF-8 are replaced here, so "%FF" yields
    // U+FFFD.
    GStringPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

} // namespace

std::optional<std::string> find_embedded_file(std::string_view key)
{
    const auto assets = embedded_assets();
    // Searches in the byte order of the paths; a key that would sort in but is absent is caught by
    // the equality check.
    const auto it = std::lower_bound(assets.begin(), assets.end(), key,
        [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.path < wanted; });
    if (it == assets.end() || it->path != key)
        return std::nullopt;
    return decompress(it->brotli);
}

std::string_view content_type_for(std::string_view path)
{
    // Only the last path segment is examined, so a dot in a directory name is ignored; no
    // extension or an unknown one means HTML.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "text/html";
    const auto extension = name.substr(dot + 1);
    if (extension == "js" || extension == "mjs")
        return "text/javascript";
    if (extension == "css")
        return "text/css";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "png")
        return "image/png";
    if (extension == "woff2")
        return "font/woff2";
    if (extension == "woff")
        return "font/woff";
    if (extension == "json")
        return "application/json";
    return "text/html";
}

ServedFile serve_embedded_path(std::string_view url_path)
{
    // Only one trailing slash is removed, so "docs/" is looked up like "docs".
    if (!url_path.empty() && url_path.back() == '/')
        url_path.remove_suffix(1);
    std::string path = percent_decode(url_path);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // For "guide" the keys are "/guide", "/guide.html", "/guide/index.html" and then
    // "/index.html". Unknown paths therefore get the start page. A file that fails to decompress
    // moves on to the next key.
    const std::string candidates[] = { "/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html" };
    for (const auto& key : candidates) {
        if (auto bytes = find_embedded_file(key))
            return { std::move(*bytes), std::string(content_type_for(path)) };
    }
    // Empty bytes mean that even the start page could not be found or decompressed.
    return { {}, std::string(content_type_for(path)) };
}

} // namespace quorvel
