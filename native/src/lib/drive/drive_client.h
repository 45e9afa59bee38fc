// The Drive v3 client for the book files in the hidden application data
// space ("appDataFolder"). Each operation sends its requests one after
// another over the caller's client and returns its value or one message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "drive/drive_records.h"
#include "drive/https_client.h"

namespace quorvel {

inline constexpr const char* kRepeatedPageTokenMessage = "Google Drive sent the same page token twice";

// Every book file (name ending in ".qbk") in the application data space, in
// Drive's order, read over all pages. A page token sent a second time ends
// the listing, as it does an upload's lookup.
[[nodiscard]] Result<std::vector<DriveFile>> list_google_drive_books(HttpsClient& client, std::string_view access_token);

// The file's bytes.
[[nodiscard]] Result<std::string> download_google_drive_file(HttpsClient& client, std::string_view access_token,
    std::string_view file_id);

[[nodiscard]] Status delete_google_drive_file(HttpsClient& client, std::string_view access_token, std::string_view file_id);

// Looks the name up; replaces the bytes of the last file of that name, or
// creates the file when there is none.
[[nodiscard]] Status upload_google_drive_file(HttpsClient& client, std::string_view access_token,
    std::string_view drive_name, std::string_view bytes);

// The account's e-mail address, asked of Drive.
[[nodiscard]] Result<DriveAbout> google_drive_about(HttpsClient& client, std::string_view access_token);

// The title trimmed of white space ("Untitled book" when nothing is left),
// "-", the book id and ".qbk".
[[nodiscard]] std::string google_drive_book_filename(std::string_view title, std::string_view book_id);

// "Google Drive <operation> failed (HTTP <status>): <message>", with the
// advice to reconnect on 401 and 403.
[[nodiscard]] std::string google_drive_response_error(long status, std::string_view body, std::string_view operation);

// The query that finds a file by its exact name in the application data
// space; backslashes and apostrophes are escaped for Drive's string literal.
[[nodiscard]] std::string google_drive_lookup_query(std::string_view drive_name);

} // namespace quorvel
