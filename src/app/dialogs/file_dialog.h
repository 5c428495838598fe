#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class MainWindow;

namespace app::dialogs {

// One entry of a file dialog's type list: "Quintaris backup" with the extension json.
struct FileFilter {
    QString label;
    QStringList extensions;
};

// What a file dialog asks: open an existing file, or save under a suggested name.
struct FileQuestion {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString title;
    // Where it opens; the dialog's own default when none is given.
    std::optional<std::filesystem::path> folder;
    QString suggested_name;
    std::vector<FileFilter> filters;
};

using FileAnswer = std::function<void(std::optional<std::filesystem::path>)>;

// Shows Qt's own file dialog (QtQuick.Dialogs FileDialog) over the window, modal. UI thread only:
// it returns at once, and `answer` runs later on the UI thread, exactly once, with the chosen file
// or std::nullopt when the user cancels (or the dialog goes away unanswered, or there is no
// window to show it on).
// A save answers with what the dialog's name field says, which holds the keyboard from the start,
// so Return saves under the name shown: a name in the folder shown, or a path typed there,
// absolute or from the folder shown; a name without an extension gets the first filter's. A
// typed folder that exists opens in the dialog; one that does not is named to the user, nothing
// is chosen and the dialog comes back. An existing file is only chosen once the user has
// confirmed that it is replaced; "Cancel" there shows the dialog again.
void ask_for_file(MainWindow &window, const FileQuestion &question, FileAnswer answer);

}  // namespace app::dialogs
