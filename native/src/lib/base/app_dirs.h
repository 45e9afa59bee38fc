// The application's per-user directories, which every command body receives:
// resolved from the XDG base directories.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace quorvel {

inline constexpr const char* kAppIdentifier = "com.quorvel.desktop";

class AppDirs {
public:
    // The configuration directory: $XDG_CONFIG_HOME (or ~/.config) joined with
    // the identifier. Not created here; its users create it.
    [[nodiscard]] Result<std::filesystem::path> config_dir() const;

    // The data directory: $XDG_DATA_HOME (or ~/.local/share) joined with the
    // identifier. Not created here.
    [[nodiscard]] Result<std::filesystem::path> data_dir() const;
};

} // namespace quorvel
