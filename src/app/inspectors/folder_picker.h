#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class MainWindow;

namespace app {

// Lets the user choose one folder, starting in `start`. UI thread only: `choose` returns at once
// and `answer` runs later on the UI thread, once, with the chosen folder or std::nullopt when the
// user cancels.
class FolderPicker {
public:
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;
    virtual ~FolderPicker() = default;
    virtual void choose(MainWindow &window, const QString &title, const std::filesystem::path &start,
                        Answer answer) = 0;
};

// Lets the user choose one existing file, starting in `start_folder` when one is given (else the
// dialog's own default). UI thread only, answered like FolderPicker.
class FilePicker {
public:
    using Answer = FolderPicker::Answer;
    virtual ~FilePicker() = default;
    virtual void choose(MainWindow &window, const QString &title,
                        const std::optional<std::filesystem::path> &start_folder, Answer answer) = 0;
};

// The program's folder chooser and the desktop's file chooser (dialogs::ask_for_file) over
// the window's QML engine. Without a loaded UI there is nothing to show them on: they answer as a
// cancel.
std::shared_ptr<FolderPicker> make_dialog_folder_picker();
std::shared_ptr<FilePicker> make_dialog_file_picker();

}  // namespace app
