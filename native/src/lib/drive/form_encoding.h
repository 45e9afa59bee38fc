// The application/x-www-form-urlencoded serializer and parser of the WHATWG
// URL standard, byte for byte: a blank is "+", and every byte other than
// ASCII letters, digits, "*", "-", "." and "_" is "%" and two upper-case hex
// digits. (libcurl's and GLib's escapes differ: they keep "~", escape "*" and
// write a blank as "%20".)
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

using FormPair = std::pair<std::string_view, std::string_view>;

// Appends one encoded name or value.
void append_form_encoded(std::string& out, std::string_view text);

// "name=value&name=value" in the given order.
[[nodiscard]] std::string form_encode(std::initializer_list<FormPair> pairs);

// The pairs of a query or form body in their order: "+" is a blank, percent
// escapes are decoded (a "%" without two hex digits stays as it is), and
// bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> form_decode(std::string_view text);

// A path segment: every byte but ASCII letters, digits, "-", ".", "_" and
// "~" percent-encoded.
[[nodiscard]] std::string path_segment_encode(std::string_view text);

} // namespace quorvel
