// Native file dialogs: the desktop portal's file chooser over the session
// bus, or a command-line dialog program (zenity, then kdialog) when the
// portal cannot be reached. Each call blocks its thread until the dialog
// closes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

enum class FileDialogKind { ChooseFolder, SaveFile };

// One file type a save dialog offers: its label and a glob such as "*.md".
struct FileFilter {
    std::string label;
    std::string pattern;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::ChooseFolder;
    std::string title;          // empty: the dialog's own
    std::string suggested_name; // the proposed file name of a save
    std::optional<FileFilter> filter; // a save's one file type
};

// The chosen path; nothing when the user cancelled or no dialog could be
// shown. No parent window, no starting folder.
[[nodiscard]] std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest& request);

[[nodiscard]] inline std::optional<std::filesystem::path> choose_folder()
{
    return run_file_dialog({FileDialogKind::ChooseFolder, {}, {}, {}});
}

} // namespace quorvel
