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

// Tells, over the window, that there is no folder `folder` to save in; nothing is saved. "OK"
// (or Escape) puts `question` again. UI thread only; `answer` runs once, as for ask_for_file.
void tell_missing_folder(MainWindow &window, const FileQuestion &question,
                         const std::filesystem::path &folder, FileAnswer answer);

}  // namespace app::dialogs
