/*
 * Resolves the per-user configuration and data directories: an absolute XDG variable when it is
 * set, otherwise $HOME or GLib's home lookup joined with the default relative path, and in every
 * case the application identifier appended.
 */
#include "base/app_dirs.h"

#include <glib.h>

namespace quorvel {

namespace {

// An absolute XDG variable wins; otherwise the home directory's default.
Result<std::filesystem::path> base_directory(const char* variable, const char* home_relative)
{
    if (const char* value = g_getenv(variable); value && g_path_is_absolute(value))
        return std::filesystem::path(value);
    const char* home = g_getenv("HOME");
    // An empty HOME counts as unset, so the GLib lookup is tried next.
    if (!home || !*home)
        home = g_get_home_dir();
    if (!home || !*home)
        return failure("unknown path");
    return std::filesystem::path(home) / home_relative;
}

} // namespace

Result<std::filesystem::path> AppDirs::config_dir() const
{
    return QV_TRY(base_directory("XDG_CONFIG_HOME", ".config")) / kAppIdentifier;
}

Result<std::filesystem::path> AppDirs::data_dir() const
{
    return QV_TRY(base_directory("XDG_DATA_HOME", ".local/share")) / kAppIdentifier;
}

} // namespace quorvel
