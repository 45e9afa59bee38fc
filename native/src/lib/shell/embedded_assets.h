// The web root compiled into the program (generated at build time).
#pragma once

#include <span>
#include <string_view>

namespace quorvel {

struct EmbeddedAsset {
    std::string_view path;   // below the web root, with a leading "/"
    std::string_view brotli; // the file as one raw Brotli stream
};

// Sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The 32 x 32 window icon, PNG bytes.
std::string_view embedded_window_icon();

} // namespace quorvel
