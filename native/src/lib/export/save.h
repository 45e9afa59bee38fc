// Saving a finished export: the accepted extensions, the suggested file name
// and the save itself (checks, the save-file dialog, the write).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

inline constexpr const char* kUnsupportedFormatMessage = "Unsupported export format";
inline constexpr const char* kInvalidDataMessage = "Invalid export data";

// One of md, txt, csv, fdx, rtf, doc, pdf, opml, docx, epub; exact bytes.
[[nodiscard]] bool is_export_extension(std::string_view extension);

// The title made fit for a file name: control characters and <>:"/\|?* become
// "_", the first 120 characters are kept, Unicode white space is trimmed from
// both ends, and an empty result becomes "Untitled book".
[[nodiscard]] std::string export_file_title(std::string_view title);

// Checks the extension, then the Base64 content, then asks where to save
// (suggesting the title and extension, filtered to that extension) and writes
// the bytes there. True when written, false when no file was chosen.
[[nodiscard]] Result<bool> save_compiled_export(std::string_view title, std::string_view extension,
    std::string_view content_base64);

} // namespace quorvel
