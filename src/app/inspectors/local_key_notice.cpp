#include "app/inspectors/local_key_notice.h"

#include <mutex>

#include "common/log.h"
#include "common/utf8.h"
#include "window/main_window.h"

namespace app::inspectors {
namespace {

auto logger() { return common::log::get("app::inspectors"); }

constexpr const char *NOTICE_TITLE = "Password key replaced";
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

// Shows the notice in the connection-error dialog, once that is free: after the message it
// shows now has been dismissed.
void show_when_free(MainWindow &window, const QString &text) {
    if (window.get_connection_error().isEmpty()) {
        window.set_connection_error_title(QString::fromUtf8(NOTICE_TITLE));
        window.set_connection_error(text);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting =
        QObject::connect(&window, &MainWindow::connection_error_changed, &window, [&window, text, waiting] {
            if (!window.get_connection_error().isEmpty()) return;
            QObject::disconnect(*waiting);
            // Once the dismissal has run its course.
            QMetaObject::invokeMethod(
                &window, [&window, text] { show_when_free(window, text); }, Qt::QueuedConnection);
        });
}

// What became of the key, after its file's name.
std::string what_became_of_the_key(const db::LocalKeyReplaced &replaced) {
    switch (replaced.cause) {
        case db::LocalKeyReplaced::Cause::Missing:
            return ", was missing, so a new one was made.";
        case db::LocalKeyReplaced::Cause::Damaged:
            return ", was damaged: it was moved aside to " + path_text(replaced.moved_aside_to) +
                   " and a new one was made.";
        case db::LocalKeyReplaced::Cause::Another:
            break;
    }
    return ", is not the key they were kept with: another one took its place, as when a home folder is "
           "restored from elsewhere or the key is copied from another computer.";
}

// How the log names what became of the key.
const char *logged_cause(db::LocalKeyReplaced::Cause cause) {
    switch (cause) {
        case db::LocalKeyReplaced::Cause::Missing:
            return "was missing and has been made anew";
        case db::LocalKeyReplaced::Cause::Damaged:
            return "was damaged and has been made anew";
        case db::LocalKeyReplaced::Cause::Another:
            break;
    }
    return "is not the one they were made with";
}

QString local_key_notice(const db::LocalKeyReplaced &replaced) {
    std::string text = "The key of the passwords Quintaris keeps on this computer, " +
                       path_text(replaced.key_file) + what_became_of_the_key(replaced);
    text += std::string(replaced.unreadable.size() == 1 ? " The password of " : " The passwords of ") +
            names_of(replaced.unreadable) +
            " kept with the old key can no longer be read here. Where the OS keyring does not hold a "
            "password either, its connection shows \u201cNot Saved\u201d: type the password again and save.";
    return QString::fromStdString(text);
}

}  // namespace

void wire_local_key_notice(MainWindow &window, const db::Store &store) {
    std::lock_guard lock(store->mutex);
    store->db.on_local_key_replaced([weak = as_weak(window)](const db::LocalKeyReplaced &replaced) {
        logger()->warn("The key of the local password copies {}: {} stored cop{} can no longer be read",
                       logged_cause(replaced.cause), replaced.unreadable.size(),
                       replaced.unreadable.size() == 1 ? "y" : "ies");
        post_to_ui(weak, [text = local_key_notice(replaced)](MainWindow &w) { show_when_free(w, text); });
    });
    store->db.check_local_key();
}

}  // namespace app::inspectors
