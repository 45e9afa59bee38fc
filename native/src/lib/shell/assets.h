// Looking up the embedded web root the way the application's scheme serves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A file's decompressed bytes, looked up by exact key ("/studio.html").
[[nodiscard]] std::optional<std::string> find_embedded_file(std::string_view key);

struct ServedFile {
    std::string bytes;
    std::string content_type;
};

// Answers one request path of the application's scheme: removes one trailing
// "/", percent-decodes, then tries the path, path + ".html",
// path + "/index.html" and finally "index.html". The content type follows the
// requested path's extension, not the file that answered.
[[nodiscard]] ServedFile serve_embedded_path(std::string_view url_path);

// "text/html", "text/javascript" or "text/css" by the path's extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

} // namespace quorvel
