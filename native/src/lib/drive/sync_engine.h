// The sync engine: reconciles the managed folder's book files with their
// copies in Drive's application data space, whole files at a time.
#pragma once

#include <string>

#include "base/app_dirs.h"
#include "base/result.h"
#include "drive/google_services.h"
#include "drive/sync_plan.h"

namespace quorvel {

inline constexpr const char* kDuplicateBooksMessage =
    "Google Drive contains duplicate copies of the same book. Remove the duplicate before syncing.";
inline constexpr const char* kDuplicateBookMessage =
    "Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.";
inline constexpr const char* kLocalBookNotFoundMessage = "The local book could not be found";
inline constexpr const char* kLocalBookIdMismatchMessage = "The local book id does not match its saved data";
inline constexpr const char* kBookExcludedMessage = "Add this book to Google Drive before syncing it.";

// The whole library: every local book and every book in Drive but the
// excluded ones. Blocks on the network; runs on the long-running pool.
[[nodiscard]] Result<GoogleDriveSyncResult> sync_google_drive_blocking(const AppDirs& app,
    const GoogleServices& services = google_services());

// One book, found in Drive by the id inside each copy.
[[nodiscard]] Result<GoogleDriveSyncResult> sync_google_drive_book_blocking(const AppDirs& app,
    const std::string& book_id, const GoogleServices& services = google_services());

} // namespace quorvel
