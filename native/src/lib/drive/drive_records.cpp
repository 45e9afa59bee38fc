/*
 * Declares a record spec for each Google reply the program reads and turns the reader's output
 * into plain structs. Each spec lists its fields in the order their values come back, so the
 * parsers reach them by index: fields[0] is the first listed field. Nested records, a file inside
 * a list and the user inside about, point at their own spec. Only the OAuth error parse swallows a
 * failure; the others pass the reader's message on.
 */
#include "drive/drive_records.h"

#include <array>

#include "storage/records.h"

namespace quorvel {

namespace {

constexpr std::array<FieldSpec, 2> kDriveFileFields {{
    {"id", FieldType::String, true},
    {"name", FieldType::String, true},
}};
constexpr RecordSpec kDriveFile {"DriveFile", kDriveFileFields};

constexpr std::array<FieldSpec, 2> kDriveFileListFields {{
    {"files", FieldType::RecordArray, true, &kDriveFile},
    {"nextPageToken", FieldType::String, false},
}};
constexpr RecordSpec kDriveFileList {"DriveFileList", kDriveFileListFields};

constexpr std::array<FieldSpec, 1> kDriveUserFields {{
    {"emailAddress", FieldType::String, true},
}};
constexpr RecordSpec kDriveUser {"DriveUser", kDriveUserFields};

constexpr std::array<FieldSpec, 1> kDriveAboutFields {{
    {"user", FieldType::Record, true, &kDriveUser},
}};
constexpr RecordSpec kDriveAbout {"DriveAbout", kDriveAboutFields};

constexpr std::array<FieldSpec, 2> kTokenResponseFields {{
    {"access_token", FieldType::String, true},
    {"refresh_token", FieldType::String, false},
}};
constexpr RecordSpec kTokenResponse {"GoogleTokenResponse", kTokenResponseFields};

constexpr std::array<FieldSpec, 1> kUserInfoFields {{
    {"email", FieldType::String, true},
}};
constexpr RecordSpec kUserInfo {"GoogleUserInfo", kUserInfoFields};

constexpr std::array<FieldSpec, 2> kOAuthErrorFields {{
    {"error", FieldType::String, false},
    {"error_description", FieldType::String, false},
}};
constexpr RecordSpec kOAuthError {"GoogleOAuthError", kOAuthErrorFields};

// Keeps the presence flag, so an absent field and an empty string stay distinct.
std::optional<std::string> optional_text(FieldValue& value)
{
    return value.present ? std::optional<std::string>(std::move(value.text)) : std::nullopt;
}

} // namespace

Result<DriveFileList> parse_drive_file_list(std::string_view text)
{
    auto record = QV_TRY(read_record(text, kDriveFileList));
    DriveFileList list;
    // Reserves room for the parsed file count, then moves the id and name out of each nested
    // record.
    list.files.reserve(record.fields[0].records.size());
    for (auto& file : record.fields[0].records)
        list.files.push_back({std::move(file.fields[0].text), std::move(file.fields[1].text)});
    list.next_page_token = std::move(record.fields[1].text);
    return list;
}

Result<DriveAbout> parse_drive_about(std::string_view text)
{
    auto record = QV_TRY(read_record(text, kDriveAbout));
    // front() takes the user record, which must be present because the field is required.
    return DriveAbout {std::move(record.fields[0].records.front().fields[0].text)};
}

Result<GoogleTokenResponse> parse_google_token_response(std::string_view text)
{
    auto record = QV_TRY(read_record(text, kTokenResponse));
    return GoogleTokenResponse {std::move(record.fields[0].text), std::move(record.fields[1].text)};
}

Result<GoogleUserInfo> parse_google_user_info(std::string_view text)
{
    auto record = QV_TRY(read_record(text, kUserInfo));
    return GoogleUserInfo {std::move(record.fields[0].text)};
}

GoogleOAuthError parse_google_oauth_error(std::string_view text)
{
    // Any reader failure yields both fields absent instead of an error, so google_oauth_error
    // always has a value to word.
    auto record = read_record(text, kOAuthError);
    if (!record)
        return {};
    return {optional_text(record->fields[0]), optional_text(record->fields[1])};
}

} // namespace quorvel
