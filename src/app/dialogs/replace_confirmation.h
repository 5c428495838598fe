#pragma once

#include <filesystem>

#include "app/dialogs/file_dialog.h"

class MainWindow;

namespace app::dialogs {

// Asks, over the window, whether the existing `file` that a save dialog chose may be replaced.
// "Replace" answers with the file; "Cancel" (or Escape) puts the save question again, opened in
// the file's folder with its name. UI thread only; `answer` runs once, as for ask_for_file.
void confirm_replace(MainWindow &window, const FileQuestion &question, const std::filesystem::path &file,
                     FileAnswer answer);

}  // namespace app::dialogs
