/*
 * Turns a compiled export sent as Base64 text into a file the user chooses. save_compiled_export
 * checks the extension against a fixed list and then decodes the content. It builds a suggested
 * name with export_file_title and a filter for that one extension, runs the save dialog and writes
 * the bytes atomically. export_file_title splits the title into code points, replaces characters
 * unfit for file names, cuts it to the limit and trims white space.
 */
#include "export/save.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/base64.h"
#include "base/dialogs.h"
#include "base/files.h"
#include "base/text.h"

namespace quorvel {

namespace {

// Compared byte for byte, so "PDF" or ".pdf" is not accepted.
constexpr std::array kExtensions {"md", "txt", "csv", "fdx", "rtf", "doc", "pdf", "opml", "docx", "epub"};
constexpr std::size_t kTitleLimit = 120;

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const auto lead = static_cast<unsigned char>(text[index]);
        // The lead byte alone decides the sequence length, and continuation bytes are not checked.
        // E.g. 0xC3 0xA9 gives length 2, then (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The index bound stops a sequence cut short at the end of the text from reading past it.
        for (std::size_t next = 1; next < length && index + next < text.size(); ++next)
            point = (point << 6) | (static_cast<unsigned char>(text[index + next]) & 0x3F);
        points.push_back(point);
        index += length;
    }
    return points;
}

bool is_replaced(char32_t point)
{
    if (point <= 0x1F || (point >= 0x7F && point <= 0x9F))
        return true;
    return std::u32string_view(U"<>:\"/\\|?*").find(point) != std::u32string_view::npos;
}

} // namespace

bool is_export_extension(std::string_view extension)
{
    return std::ranges::find(kExtensions, extension) != kExtensions.end();
}

std::string export_file_title(std::string_view title)
{
    auto points = code_points(lossy_utf8(title));
    for (char32_t& point : points) {
        if (is_replaced(point))
            point = U'_';
    }
    // Cutting comes before trimming, so the limit counts code points, not bytes.
    if (points.size() > kTitleLimit)
        points.resize(kTitleLimit);
    auto first = std::ranges::find_if_not(points, is_unicode_white_space);
    // The backward search stops at first, so an all-blank title leaves last equal to first and
    // falls to the default name.
    auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), is_unicode_white_space).base();
    if (first >= last)
        return "Untitled book";
    std::string name;
    for (auto point = first; point != last; ++point)
        append_utf8(name, *point);
    return name;
}

Result<bool> save_compiled_export(std::string_view title, std::string_view extension,
    std::string_view content_base64)
{
    if (!is_export_extension(extension))
        return failure(kUnsupportedFormatMessage);
    auto bytes = base64_decode(content_base64);
    if (!bytes)
        return failure(kInvalidDataMessage);

    FileDialogRequest request;
    request.kind = FileDialogKind::SaveFile;
    request.suggested_name = export_file_title(title) + "." + std::string(extension);
    request.filter = FileFilter {std::string(extension), "*." + std::string(extension)};
    const auto path = run_file_dialog(request);
    // A cancelled dialog is not an error: the answer is false and nothing is written.
    if (!path)
        return false;
    QV_CHECK(atomic_write(*path, *bytes));
    return true;
}

} // namespace quorvel
