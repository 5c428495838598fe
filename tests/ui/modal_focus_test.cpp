/*
 * Drives the main window through a UI harness and checks where key, pointer and wheel events end
 * up while a modal element is open. Callbacks set in SetUp record what reaches the session view,
 * the tree and the search field, so a leaked event shows as an entry in a list or a raised
 * counter. One table describes how to open, close and find each modal, and two tests walk it from
 * end to end. The other two tests set up an order of events by hand: a session view that appears
 * behind an open dialog, and two dialogs open at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui_harness.h"

// Every modal element of the window keeps the keys and the pointer from what lies behind it: a
// connected RDP tab, the tree and the search field.
namespace {

class ModalFocus : public ::testing::Test {
protected:
    // One row of the table. The functions take the fixture as an argument because modals() is
    // static and has no instance to capture. The item function gives null while the element is
    // closed, which the tests use to tell open from closed.
    struct Modal {
        const char *name;
        std::function<void(ModalFocus &)> open;
        std::function<void(ModalFocus &)> close;
        std::function<QQuickItem *(ModalFocus &)> item;
        std::vector<Qt::Key> unbound;  // keys the element itself does nothing with
    };

    void SetUp() override {
        MainWindow &w = ui.window;
        w.on_rdp_key_event([this](const QString &text, bool, int, int) { keys.push_back(text); });
        w.on_rdp_focus_lost([this] { ++focus_lost; });
        // Moves, clicks and wheel turns share one counter, since the tests only ask whether it
        // stayed at zero.
        w.on_rdp_mouse_event([this](double, double, double, double, int, bool, bool) { ++pointer; });
        w.on_rdp_scroll_event([this](double, double, double, double, double, double) { ++pointer; });
        w.on_search_changed([this](const QString &text) { log.push_back("search " + text.toStdString()); });
        w.on_delete_item([this](int id) { log.push_back("delete " + std::to_string(id)); });
        w.on_switch_tab([this](int id) { log.push_back("switch_tab " + std::to_string(id)); });
        // Id 1 is the entry the delete-folder confirmation is opened for, id 2 the one the tree
        // test selects.
        w.set_servers(
            {{1, "Work", 0, true, false, "RDP", "Auto"}, {2, "desk", 0, false, false, "RDP", "NLA"}});
        ui.settle();
    }

    // A Loader's item is null while it has nothing loaded, so a closed dialog gives null just as a
    // missing loader does.
    QQuickItem *overlay(const char *loader) {
        auto *found = ui.find(loader);
        return found ? found->property("item").value<QQuickItem *>() : nullptr;
    }
    // The window's property holds the popup while it is open. The content's parent is returned,
    // not the content, so that focus on the popup's own item counts as inside too.
    QQuickItem *popup(const char *handle) {
        auto *open = ui.quick()->property(handle).value<QObject *>();
        auto *content = open ? open->property("contentItem").value<QQuickItem *>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }
    void request(const char *signal) {
        QMetaObject::invokeMethod(ui.find("sidebar"), signal);
        ui.settle();
    }
    // The argument goes as a QVariant because that is how QML functions take untyped parameters.
    void close_popup(const char *handle) {
        QMetaObject::invokeMethod(ui.quick(), "close_popup", Q_ARG(QVariant, QString(handle)));
        ui.settle();
    }
    // Walks up from the focused item, so the outer item itself counts as inside. With no focused
    // item, or a null outer one, the answer is false.
    bool focus_inside(QQuickItem *outer) {
        for (QQuickItem *at = ui.quick()->activeFocusItem(); at; at = at->parentItem())
            if (at == outer) return true;
        return false;
    }
    QQuickItem *row_focus(int id) {
        for (QQuickItem *item : ui.find_all("row-fs"))
            if (item->parentItem()->property("node_id").toInt() == id) return item;
        return nullptr;
    }

    static std::vector<Modal> modals() {
        // Return and Escape are not in the common set: some of the elements below act on them, so
        // each row adds only those it ignores.
        const std::vector<Qt::Key> common = {Qt::Key_A,         Qt::Key_Tab,    Qt::Key_Space,
                                             Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Backtab,
                                             Qt::Key_B};
        auto with = [&](std::vector<Qt::Key> more) {
            more.insert(more.end(), common.begin(), common.end());
            return more;
        };
        auto loader = [](const char *name) { return [name](ModalFocus &t) { return t.overlay(name); }; };
        auto item_popup = [](const char *handle) {
            return [handle](ModalFocus &t) { return t.popup(handle); };
        };
        return {
            {"connection-error dialog", [](ModalFocus &t) { t.ui.window.set_connection_error("It failed."); },
             [](ModalFocus &t) { t.ui.window.set_connection_error(""); },
             loader("overlay_ConnectionErrorDialog"), common},
            {"help dialog", [](ModalFocus &t) { t.ui.quick()->setProperty("help_visible", true); },
             [](ModalFocus &t) { t.ui.quick()->setProperty("help_visible", false); },
             loader("overlay_HelpDialog"), with({Qt::Key_Return, Qt::Key_Escape})},
            {"consent dialog", [](ModalFocus &t) { t.ui.window.set_consent_prompt_visible(true); },
             [](ModalFocus &t) { t.ui.window.set_consent_prompt_visible(false); },
             loader("overlay_ConsentDialog"), with({Qt::Key_Return})},
            {"trust prompt for a changed certificate",
             [](ModalFocus &t) {
                 // Set before the prompt is shown, so that it opens as the changed-certificate
                 // kind, which ignores Return. The first-use kind in the last test accepts it. The
                 // flag stays set after closing, but each test has a fixture of its own.
                 t.ui.window.set_cert_prompt_changed(true);
                 t.ui.window.set_cert_prompt_visible(true);
             },
             [](ModalFocus &t) { t.ui.window.set_cert_prompt_visible(false); },
             loader("overlay_CertificateTrustDialog"), with({Qt::Key_Return})},
            // Tab reaches its close button, which Space would then press.
            {"backup dialog",
             [](ModalFocus &t) { t.ui.window.set_backup_mode(1); },
             [](ModalFocus &t) { t.ui.window.set_backup_mode(0); },
             loader("overlay_BackupDialog"),
             {Qt::Key_A, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab, Qt::Key_Backtab}},
            {"delete-folder confirmation",
             [](ModalFocus &t) { t.ui.quick()->setProperty("pending_delete_id", 1); },
             [](ModalFocus &t) { t.ui.quick()->setProperty("pending_delete_id", -1); },
             loader("overlay_DeleteFolderConfirmation"), with({Qt::Key_Return, Qt::Key_Escape})},
            {"new-folder popup", [](ModalFocus &t) { t.request("new_folder_requested"); },
             [](ModalFocus &t) { t.close_popup("new_folder_popup"); }, item_popup("new_folder_popup"),
             with({Qt::Key_Return, Qt::Key_Escape})},
            {"new-connection popup", [](ModalFocus &t) { t.request("new_connection_requested"); },
             [](ModalFocus &t) { t.close_popup("new_connection_popup"); }, item_popup("new_connection_popup"),
             with({Qt::Key_Return, Qt::Key_Escape})},
            {"rename popup", [](ModalFocus &t) { t.request("rename_requested"); },
             [](ModalFocus &t) { t.close_popup("rename_popup"); }, item_popup("rename_popup"),
             with({Qt::Key_Return, Qt::Key_Escape})},
        };
    }

    UiHarness ui;
    std::vector<QString> keys;
    int focus_lost = 0;
    int pointer = 0;
    std::vector<std::string> log;
};

TEST_F(ModalFocus, NoKeyOrPointerEventReachesASessionBehindAModal) {
    ui.window.set_active_connection_tab(3);
    ui.settle();
    QQuickItem *view = ui.find("view_RdpSessionView");
    ASSERT_NE(view, nullptr);
    // Over the session and beside every dialog's card.
    const QPoint on_view = view->mapToScene(QPointF(20, view->height() - 20)).toPoint();
    for (const Modal &modal : modals()) {
        SCOPED_TRACE(modal.name);
        // Shows that keys do arrive without a modal; otherwise the later check for none would
        // prove nothing.
        ui.key(Qt::Key_Z);
        ASSERT_FALSE(keys.empty()) << "the session has the keys before";
        QTest::keyPress(ui.quick(), Qt::Key_Shift);  // held while the modal opens
        // Cleared after Shift goes down, so that its press is not counted as a leak.
        keys.clear();
        pointer = 0;
        // The counter runs on through all rounds, so each compares with its value just before
        // opening.
        const int lost = focus_lost;

        modal.open(*this);
        QQuickItem *shown = modal.item(*this);
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(focus_lost, lost) << "the held keys are released as on focus loss";
        EXPECT_TRUE(focus_inside(shown));
        // The release comes while the modal is open and must not reach the session either.
        QTest::keyRelease(ui.quick(), Qt::Key_Shift);
        for (Qt::Key key : modal.unbound) ui.key(key);
        ui.type("dir");
        QTest::mouseMove(ui.quick(), on_view);
        QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, on_view);
        // An angle delta of 120 is one notch of a common mouse wheel.
        QWheelEvent wheel(on_view, ui.quick()->mapToGlobal(on_view), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(ui.quick(), &wheel);
        ui.settle();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(keys.empty()) << keys.size() << " key events reached the session, first "
                                  << keys.front().toStdString();
        EXPECT_EQ(pointer, 0);
        // The same pointer as before means that the element was not closed and opened anew in
        // between.
        EXPECT_EQ(modal.item(*this), shown) << "unbound keys left it open";
        EXPECT_TRUE(focus_inside(shown)) << "Tab kept the focus inside";

        modal.close(*this);
        ASSERT_EQ(modal.item(*this), nullptr);
        ui.key(Qt::Key_Z);
        EXPECT_FALSE(keys.empty()) << "closing gave the keys back to the session";
    }
    // Checked once for all rounds: no Delete, typed letter or other key set off a deletion, a
    // search or a tab switch.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(ModalFocus, TheTreeAndTheSearchFieldBehindAModalHearNothing) {
    ui.window.set_selected_server_id(2);
    ui.settle();
    for (const char *start : {"row", "search"}) {
        SCOPED_TRACE(start);
        if (std::string(start) == "row")
            ui.click(ui.find("row_name", row_focus(2)->parentItem()));
        else
            ui.click(ui.find("search-input"));
        QQuickItem *focused = ui.quick()->activeFocusItem();
        // Drops whatever the click itself set off, so that only the modals' rounds are judged.
        log.clear();
        for (const Modal &modal : modals()) {
            SCOPED_TRACE(modal.name);
            modal.open(*this);
            for (Qt::Key key : modal.unbound) ui.key(key);
            // Had the search field kept the focus, this letter would be logged as a search.
            ui.type("x");
            EXPECT_TRUE(log.empty()) << log.front();
            EXPECT_EQ(ui.window.get_selected_server_id(), 2) << "Escape reached the tree";
            modal.close(*this);
            // Compares the very item, so focus returning to some other part of the window fails.
            EXPECT_EQ(ui.quick()->activeFocusItem(), focused) << "the focus came back";
        }
    }
}

TEST_F(ModalFocus, AViewThatTakesTheFocusBehindAModalGetsNoKeys) {
    ui.quick()->setProperty("help_visible", true);
    ui.settle();
    QQuickItem *help = overlay("overlay_HelpDialog");
    ui.window.set_active_connection_tab(3);  // a session opens and its view asks for the focus
    ui.settle();
    // Without a loaded view nothing would have competed for the focus, and the test would pass for
    // no reason.
    ASSERT_NE(ui.find("view_RdpSessionView"), nullptr);
    EXPECT_TRUE(focus_inside(help));
    ui.type("ls");
    ui.key(Qt::Key_Return);
    EXPECT_TRUE(keys.empty());
}

TEST_F(ModalFocus, TheTopmostOfSeveralModalsHoldsTheKeys) {
    ui.window.set_connection_error("Lost.");
    ui.settle();
    ui.window.set_cert_prompt_visible(true);
    ui.settle();
    QQuickItem *trust = overlay("overlay_CertificateTrustDialog");
    EXPECT_TRUE(focus_inside(trust));
    // The error dialog opening under the prompt does not take the keys from it either.
    ui.window.set_connection_error("");
    ui.settle();
    // The text was emptied first so that the dialog closes and opens again, this time with the
    // prompt already showing.
    ui.window.set_connection_error("Lost again.");
    ui.settle();
    EXPECT_TRUE(focus_inside(trust));
    ui.settle(1100);         // keys answer the prompt once it has shown for a second
    ui.key(Qt::Key_Return);  // answers the prompt (a first-use certificate), not the error dialog
    EXPECT_FALSE(ui.window.get_cert_prompt_visible());
    // The text still being there shows that Return was used up by the prompt and did not dismiss
    // the dialog below as well.
    EXPECT_EQ(ui.window.get_connection_error(), "Lost again.");
    EXPECT_TRUE(focus_inside(overlay("overlay_ConnectionErrorDialog"))) << "the next one down takes over";
}

}  // namespace
