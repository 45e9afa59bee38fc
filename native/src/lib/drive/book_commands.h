// Bringing one book into Drive backup, taking it out, and settling a
// conflict a sync reported.
#pragma once

#include <string>

#include "base/app_dirs.h"
#include "base/result.h"
#include "drive/google_services.h"

namespace quorvel {

inline constexpr const char* kInvalidConflictChoiceMessage = "Invalid conflict choice";
inline constexpr const char* kDriveVersionNotFoundMessage = "The Google Drive version could not be found";

enum class ConflictChoice { Local, Remote };

// Uploads the book, takes it off the excluded list and records its base hash.
[[nodiscard]] Status add_google_drive_book(const AppDirs& app, const std::string& book_id,
    const GoogleServices& services = google_services());

// Excludes the book, then deletes every Drive copy of it. True when a copy
// was deleted, false when Drive holds none; a Drive failure after the
// exclusion was recorded is refused with "Google Drive deletion could not be
// completed: " (or "Google Drive deletion worker failed: ") and its text.
[[nodiscard]] Result<bool> remove_google_drive_book(const AppDirs& app, const std::string& book_id,
    const GoogleServices& services = google_services());

// `keep` is "local" or "remote"; the kept copy replaces the other.
[[nodiscard]] Status resolve_google_drive_conflict(const AppDirs& app, const std::string& book_id,
    const std::string& keep, const GoogleServices& services = google_services());

// The workers, run on the long-running pool by the three bodies above.
[[nodiscard]] Status upload_google_drive_book_blocking(const AppDirs& app, const std::string& book_id,
    const std::string& title, const std::string& bytes, const GoogleServices& services);
[[nodiscard]] Result<bool> delete_google_drive_book_blocking(const AppDirs& app, const std::string& book_id,
    const GoogleServices& services);
[[nodiscard]] Status resolve_google_drive_conflict_blocking(const AppDirs& app, const std::string& book_id,
    ConflictChoice choice, const GoogleServices& services);

} // namespace quorvel
