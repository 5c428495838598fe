#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/dialogs/file_dialog.h"

class MainWindow;
class WeakWindow;

namespace app::transfer {

using dialogs::FileFilter;
using dialogs::FileQuestion;

// Lets the user choose one file. UI thread only: `choose` returns at once and `answer` runs
// later on the UI thread, exactly once, with the chosen path or std::nullopt when the user
// cancels (or the dialog goes away unanswered).
class FileChooser {
public:
    using Answer = dialogs::FileAnswer;
    virtual ~FileChooser() = default;
    virtual void choose(MainWindow &window, const FileQuestion &question, Answer answer) = 0;
};

// The desktop's file dialog (dialogs::ask_for_file). Without a loaded UI there is nothing to show
// it on: it answers as a cancel.
std::shared_ptr<FileChooser> make_dialog_file_chooser();

// For a worker thread: puts the question to the UI thread and waits for the user's answer.
// Nothing when the user cancels, the window is gone, the event loop has ended or `stop` is
// asked for (the window's jobs end).
std::optional<std::filesystem::path> ask_from_worker(const WeakWindow &window,
                                                     const std::shared_ptr<FileChooser> &chooser,
                                                     const FileQuestion &question,
                                                     const std::stop_token &stop);

}  // namespace app::transfer
