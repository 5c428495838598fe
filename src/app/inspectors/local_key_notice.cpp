#include "app/inspectors/local_key_notice.h"

#include <mutex>

#include "common/log.h"
#include "common/utf8.h"
#include "window/main_window.h"

namespace app::inspectors {
namespace {

auto logger() { return common::log::get("app::inspectors"); }

constexpr const char *REPLACED_TITLE = "Password key replaced";
constexpr const char *UNREADABLE_TITLE = "Password key cannot be read";
// How many entries the notice names before it counts the rest.
constexpr size_t NAMED = 5;

std::string path_text(const std::filesystem::path &path) { return common::utf8::lossy(path.string()); }

// "“A”", "“A” and “B”", "“A”, “B”, “C”, “D”, “E” and 2 more connections".
std::string names_of(const std::vector<std::string> &names) {
    std::vector<std::string> shown;
    for (size_t i = 0; i < names.size() && i < NAMED; ++i) shown.push_back("\u201c" + names[i] + "\u201d");
    if (names.size() > NAMED) shown.push_back(std::to_string(names.size() - NAMED) + " more connections");
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i)
        text += (i == 0 ? "" : i + 1 == shown.size() ? " and " : ", ") + shown[i];
    return text;
}

struct Notice {
    QString title;
    QString text;
};

// Shows the notice in the connection-error dialog, once that is free: after the message it
// shows now has been dismissed.
void show_when_free(MainWindow &window, const Notice &notice) {
    if (window.get_connection_error().isEmpty()) {
        window.set_connection_error_title(notice.title);
        window.set_connection_error(notice.text);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting =
        QObject::connect(&window, &MainWindow::connection_error_changed, &window, [&window, notice, waiting] {
            if (!window.get_connection_error().isEmpty()) return;
            QObject::disconnect(*waiting);
            // Once the dismissal has run its course.
            QMetaObject::invokeMethod(
                &window, [&window, notice] { show_when_free(window, notice); }, Qt::QueuedConnection);
        });
}

// What became of the key, after its file's name, when another key took its place.
std::string what_became_of_the_key(const db::LocalKeyNotice &replaced) {
    switch (replaced.cause) {
        case db::LocalKeyNotice::Cause::Missing:
            return ", was missing, so a new one was made.";
        case db::LocalKeyNotice::Cause::Damaged:
            return ", was damaged: it was moved aside to " + path_text(replaced.moved_aside_to) +
                   " and a new one was made.";
        case db::LocalKeyNotice::Cause::Another:
        case db::LocalKeyNotice::Cause::Unreadable:
            break;
    }
    return ", is not the key they were kept with: another one took its place, as when a home folder is "
           "restored from elsewhere or the key is copied from another computer.";
}

// How the log names what became of the key.
std::string logged_cause(const db::LocalKeyNotice &notice) {
    switch (notice.cause) {
        case db::LocalKeyNotice::Cause::Missing:
            return "was missing and has been made anew";
        case db::LocalKeyNotice::Cause::Damaged:
            return "was damaged and has been made anew";
        case db::LocalKeyNotice::Cause::Unreadable:
            return "cannot be read (" + notice.reason + ")";
        case db::LocalKeyNotice::Cause::Another:
            break;
    }
    return "is not the one they were made with";
}

std::string passwords_of(const db::LocalKeyNotice &notice) {
    return (notice.unreadable.size() == 1 ? "password of " : "passwords of ") + names_of(notice.unreadable);
}

// A key file that cannot be read is left as it is: the passwords come back once it can be read
// again, while a password typed again could not be kept with it meanwhile.
Notice unreadable_key_notice(const db::LocalKeyNotice &notice) {
    const std::string text =
        "The key of the passwords Quintaris keeps on this computer, " + path_text(notice.key_file) +
        ", cannot be read (" + notice.reason + "), so the " + passwords_of(notice) +
        " kept with it cannot be read here. Nothing was written over it: once the file can be read again "
        "(as when a home folder that came back with another owner is given back to you), the passwords "
        "are read again at once. Until then, where the OS keyring does not hold a password either, its "
        "connection shows \u201cNot Saved\u201d.";
    return {QString::fromUtf8(UNREADABLE_TITLE), QString::fromStdString(text)};
}

Notice local_key_notice(const db::LocalKeyNotice &notice) {
    if (notice.cause == db::LocalKeyNotice::Cause::Unreadable) return unreadable_key_notice(notice);
    const std::string text =
        "The key of the passwords Quintaris keeps on this computer, " + path_text(notice.key_file) +
        what_became_of_the_key(notice) + " The " + passwords_of(notice) +
        " kept with the old key can no longer be read here. Where the OS keyring does not hold a "
        "password either, its connection shows \u201cNot Saved\u201d: type the password again and save.";
    return {QString::fromUtf8(REPLACED_TITLE), QString::fromStdString(text)};
}

}  // namespace

void wire_local_key_notice(MainWindow &window, const db::Store &store) {
    std::lock_guard lock(store->mutex);
    store->db.on_local_key_notice([weak = as_weak(window)](const db::LocalKeyNotice &notice) {
        logger()->warn("The key of the local password copies {}: {} stored cop{} can no longer be read",
                       logged_cause(notice), notice.unreadable.size(),
                       notice.unreadable.size() == 1 ? "y" : "ies");
        post_to_ui(weak, [shown = local_key_notice(notice)](MainWindow &w) { show_when_free(w, shown); });
    });
    store->db.check_local_key();
}

}  // namespace app::inspectors
