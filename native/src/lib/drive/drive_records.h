// The JSON replies of Google's services that the program reads. Each is read
// strictly by the storage layer's record reader: every listed field must be
// there with its type, other keys are ignored, a repeated key is refused.
// The reader's messages are the decoding error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel {

struct DriveFile {
    std::string id;
    std::string name;
};

struct DriveFileList {
    std::vector<DriveFile> files;
    std::string next_page_token; // empty on the last page
};

struct DriveAbout {
    std::string email_address; // user.emailAddress; may be empty
};

struct GoogleTokenResponse {
    std::string access_token;
    std::string refresh_token; // absent reads as empty
};

struct GoogleUserInfo {
    std::string email;
};

struct GoogleOAuthError {
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};

[[nodiscard]] Result<DriveFileList> parse_drive_file_list(std::string_view text);
[[nodiscard]] Result<DriveAbout> parse_drive_about(std::string_view text);
[[nodiscard]] Result<GoogleTokenResponse> parse_google_token_response(std::string_view text);
[[nodiscard]] Result<GoogleUserInfo> parse_google_user_info(std::string_view text);
// Never fails: a body that is not such a record has both fields absent.
[[nodiscard]] GoogleOAuthError parse_google_oauth_error(std::string_view text);

} // namespace quorvel
