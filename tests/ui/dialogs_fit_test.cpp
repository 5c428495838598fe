#include <gtest/gtest.h>
#include <QPointer>
#include <QWheelEvent>

#include <filesystem>
#include <functional>
#include <string>

#include "app/dialogs/save_question.h"
#include "app/inspectors/folder_picker.h"
#include "quick/screen_fit.h"
#include "ui_harness.h"

// Every dialog fits the window at each size the window allows: its card stays inside the window,
// and where the window is too small for the card its content scrolls, so that the wheel over the
// card brings each button into view, where it takes its click.
namespace {

QQuickItem *loaded(UiHarness &ui, const char *loader) {
    auto *item = ui.find(loader);
    return item ? item->property("item").value<QQuickItem *>() : nullptr;
}

bool is_button(const QQuickItem *item) {
    const QByteArray type = item->metaObject()->className();
    return type.startsWith("ModernButton") || type.startsWith("CloseButton");
}

void collect_buttons(QQuickItem *under, QList<QQuickItem *> &out) {
    if (!under->isVisible()) return;
    if (is_button(under)) {
        out << under;
        return;
    }
    for (QQuickItem *child : under->childItems()) collect_buttons(child, out);
}

QString label_of(QQuickItem *button) {
    const QString text = button->property("text").toString();
    return text.isEmpty() ? button->objectName() : text;
}

// The part of `item` that the window shows: clipped by every clipping item around it.
QRectF shown_part(QQuickItem *item) {
    QRectF shown = item->mapRectToScene(item->boundingRect());
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem())
        if (at->clip()) shown &= at->mapRectToScene(at->boundingRect());
    return shown & QRectF(QPointF(0, 0), item->window()->size());
}

bool wholly_shown(QQuickItem *item) {
    const QRectF whole = item->mapRectToScene(item->boundingRect());
    return shown_part(item).size() == whole.size();
}

void turn_wheel(UiHarness &ui, QPoint at, int notches) {
    QWheelEvent wheel(at, ui.quick()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ui.quick(), &wheel);
    ui.settle(50);
}

// Turns the wheel over `over`, one notch at a time towards `item`, until `item` is wholly shown.
bool wheel_to(UiHarness &ui, QQuickItem *over, QQuickItem *item) {
    for (int notch = 0; notch < 40 && !wholly_shown(item); ++notch) {
        const QRectF shown = over->mapRectToScene(over->boundingRect());
        const bool below = item->mapRectToScene(item->boundingRect()).center().y() > shown.center().y();
        turn_wheel(ui, shown.center().toPoint(), below ? 1 : -1);
    }
    return wholly_shown(item);
}

// The item of the item popup that `request`, a request of the sidebar, opens; the main window's
// property `handle` names the open one.
QQuickItem *item_popup(UiHarness &ui, const char *request, const char *handle) {
    ui.window.set_selected_server_id(3);
    ui.window.set_selected_server_name("desk");
    QMetaObject::invokeMethod(ui.find("sidebar"), request);
    ui.settle();
    auto *popup = ui.quick()->property(handle).value<QObject *>();
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// The dialog shown over the whole window (app::dialogs::show_over_window) that holds `part`.
QQuickItem *over_window(UiHarness &ui, const char *part) {
    ui.settle();
    QQuickItem *item = ui.find(part);
    while (item && item->parentItem() != ui.quick()->contentItem()) item = item->parentItem();
    return item;
}

struct Dialog {
    const char *name;
    // Shows the dialog and returns its top item, which is gone or hidden once the dialog closed.
    std::function<QQuickItem *(UiHarness &)> open;
    // The button that closes it.
    QString closes_with;
};

const Dialog DIALOGS[] = {
    {"help",
     [](UiHarness &ui) {
         ui.window.set_diagnostics_path("/home/demo/.local/share/quintaris/crash.log");
         ui.click(ui.find("help-ta"));
         return loaded(ui, "overlay_HelpDialog");
     },
     "Close"},
    {"consent",
     [](UiHarness &ui) {
         ui.window.set_consent_prompt_visible(true);
         ui.settle();
         return loaded(ui, "overlay_ConsentDialog");
     },
     "Allow crash reports"},
    {"connection error",
     [](UiHarness &ui) {
         ui.window.set_connection_error(QString("The server refused the connection. ").repeated(30));
         ui.settle();
         return loaded(ui, "overlay_ConnectionErrorDialog");
     },
     "Dismiss"},
    {"certificate trust",
     [](UiHarness &ui) {
         ui.window.set_cert_prompt_host("rdp.example:3389");
         ui.window.set_cert_prompt_fingerprint("AB:CD:EF");
         ui.window.set_cert_prompt_changed(true);
         ui.window.set_cert_prompt_seconds_left(120);
         ui.window.set_cert_prompt_visible(true);
         ui.settle();
         return loaded(ui, "overlay_CertificateTrustDialog");
     },
     "Connect"},
    {"delete folder",
     [](UiHarness &ui) {
         QMetaObject::invokeMethod(ui.find("sidebar"), "delete_requested", Q_ARG(int, 4),
                                   Q_ARG(QString, QString("Projects ").repeated(40)), Q_ARG(bool, true));
         ui.settle();
         return loaded(ui, "overlay_DeleteFolderConfirmation");
     },
     "Cancel"},
    {"backup, main page",
     [](UiHarness &ui) {
         ui.window.set_backup_mode(1);
         ui.settle();
         return loaded(ui, "overlay_BackupDialog");
     },
     "backup_close"},
    {"backup, import confirmation",
     [](UiHarness &ui) {
         ui.window.set_backup_message(
             QString("Add 3 folders and 12 connections to a new folder? ").repeated(8));
         ui.window.set_backup_mode(2);
         ui.settle();
         return loaded(ui, "overlay_BackupDialog");
     },
     "Cancel"},
    {"backup, encrypted export",
     [](UiHarness &ui) {
         ui.window.set_backup_mode(4);
         ui.settle();
         return loaded(ui, "overlay_BackupDialog");
     },
     "backup_close"},
    {"backup, decryption",
     [](UiHarness &ui) {
         ui.window.set_backup_mode(5);
         ui.settle();
         return loaded(ui, "overlay_BackupDialog");
     },
     "Cancel"},
    {"new connection",
     [](UiHarness &ui) { return item_popup(ui, "new_connection_requested", "new_connection_popup"); },
     "Cancel"},
    {"new folder", [](UiHarness &ui) { return item_popup(ui, "new_folder_requested", "new_folder_popup"); },
     "Cancel"},
    {"rename", [](UiHarness &ui) { return item_popup(ui, "rename_requested", "rename_popup"); }, "Save"},
    {"folder chooser",
     [](UiHarness &ui) {
         static const auto picker = app::make_dialog_folder_picker();
         picker->choose(ui.window, "Choose a folder", "/", [](const auto &) {});
         return over_window(ui, "chooser-backdrop-ta");
     },
     "Cancel"},
    {"save question",
     [](UiHarness &ui) {
         const std::string name = "backup " + std::string(200, 'b') + ".json";
         app::dialogs::confirm_replace(ui.window,
                                       {app::dialogs::FileQuestion::Kind::Save, "Export", {}, {}, {}},
                                       std::filesystem::path("/tmp") / name, [](const auto &) {});
         return over_window(ui, "save-question-backdrop-ta");
     },
     "Replace"},
};

class DialogsFit : public ::testing::Test {
protected:
    // Opens each dialog in a window of `window_size` and reaches each of its buttons, scrolling
    // only where `scrolls` allows. A window that may scroll is bounded by the screen as the
    // program bounds it.
    void check_each_dialog(QSize window_size, bool scrolls) {
        for (const Dialog &dialog : DIALOGS) {
            SCOPED_TRACE(dialog.name);
            UiHarness ui;
            if (scrolls) fit_to_screen(*ui.quick());
            ui.quick()->resize(window_size);
            ui.settle();
            ASSERT_EQ(ui.quick()->size(), window_size);
            QPointer<QQuickItem> shown = dialog.open(ui);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
            QQuickItem *page = ui.item("dialog_page", shown);
            QQuickItem *scroll = ui.item("dialog_view", shown)->parentItem();
            QQuickItem *card = scroll->parentItem();
            EXPECT_TRUE(wholly_shown(card)) << "the card lies inside the window";
            if (!scrolls) {
                EXPECT_FALSE(scroll->property("scrolls").toBool());
                EXPECT_EQ(card->size(), page->size()) << "the card keeps its own size";
            }

            QList<QQuickItem *> buttons;
            collect_buttons(shown, buttons);
            ASSERT_GE(buttons.size(), 1);
            QQuickItem *closing = nullptr;
            for (QQuickItem *button : buttons) {
                SCOPED_TRACE(label_of(button).toStdString());
                EXPECT_TRUE(wheel_to(ui, card, button)) << "the wheel brings it into view";
                if (label_of(button) == dialog.closes_with) closing = button;
            }
            ASSERT_NE(closing, nullptr);
            ASSERT_TRUE(wheel_to(ui, card, closing));
            const std::string shot = std::string(dialog.name) + " at " + std::to_string(window_size.width()) +
                                     "x" + std::to_string(window_size.height()) + ".png";
            ui.screenshot(shot.c_str());
            ui.click(closing);
            // What the click deletes later goes before the window does.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ui.settle();
            EXPECT_TRUE(shown.isNull() || !shown->isVisible()) << "its click closed the dialog";
        }
    }
};

// The window's smallest size, bounded by the screen as the program bounds it: with a 1366x768
// screen at double scale it is lower than most dialogs.
TEST_F(DialogsFit, AtTheSmallestWindowEveryButtonIsReachedByTheWheel) {
    QSize smallest;
    {
        UiHarness probe;
        fit_to_screen(*probe.quick());
        smallest = probe.quick()->minimumSize();
    }
    check_each_dialog(smallest, true);
}

TEST_F(DialogsFit, AtTheUsualSizeEveryDialogIsShownWholeWithoutScrolling) {
    check_each_dialog(QSize(1000, 700), false);
}

// In a window lower than a dialog, Tab brings each control it reaches into view: the close button
// at the top when the content was scrolled to its end, then the passphrase field below it.
TEST_F(DialogsFit, TabScrollsTheControlItReachesIntoView) {
    UiHarness ui;
    ui.quick()->setMinimumSize(QSize(400, 200));
    ui.quick()->resize(800, 220);
    ui.settle();
    ui.window.set_backup_mode(4);
    ui.settle();
    QQuickItem *shown = loaded(ui, "overlay_BackupDialog");
    ASSERT_NE(shown, nullptr);
    QQuickItem *card = ui.item("card", shown);
    QQuickItem *close = ui.item("backup_close", shown);
    QQuickItem *field = ui.item("pi", ui.item("backup_passphrase_field", shown));
    ASSERT_TRUE(ui.item("dialog_view", shown)->parentItem()->property("scrolls").toBool());
    ASSERT_TRUE(wheel_to(ui, card, ui.item("backup_actions", shown)));
    ASSERT_FALSE(wholly_shown(close));
    // Presses Tab until the focus is in `control`.
    const auto tab_to = [&](QQuickItem *control) {
        const auto focus_inside = [&] {
            for (QQuickItem *at = ui.quick()->activeFocusItem(); at; at = at->parentItem())
                if (at == control) return true;
            return false;
        };
        for (int i = 0; i < 6 && !focus_inside(); ++i) ui.key(Qt::Key_Tab);
        return focus_inside();
    };
    ASSERT_TRUE(tab_to(close));
    EXPECT_TRUE(wholly_shown(close));
    EXPECT_FALSE(wholly_shown(ui.item("backup_actions", shown)));
    ASSERT_TRUE(tab_to(field));
    EXPECT_TRUE(wholly_shown(field));
}

}  // namespace
