/*
 * Sends keys, clicks, hovers, drags and drops to the sidebar inside the whole UI and compares the
 * requests that reach the main window, in order. A test usually sets a selection, which leaves the
 * log empty, performs one action, and then takes the outcome, which also closes what the action
 * opened so that the next step starts clean. Row parts are looked up by the entry's id and the
 * part's object name. Other tests measure the layout, compare colours and grabbed pixels, and wait
 * for the tooltips' delay.
 */
#include <gtest/gtest.h>
#include <QMimeData>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>

#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

// These ids are also spelled out in the expected entries: "select 2" is the SSH connection.
constexpr int FOLDER = 1;
constexpr int SSH_BOX = 2;
constexpr int DESKTOP = 3;

// The whole UI with three rows: a collapsed folder, an SSH and an RDP connection. Every request
// the sidebar's actions reach the main window with is logged in order.
class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainWindow &w = ui.window;
        w.on_switch_tab([this](int id) { note("switch_tab", id); });
        w.on_load_server_details([this](int id) { note("load_server_details", id); });
        w.on_ssh_load_details([this](int id) { note("ssh_load_details", id); });
        w.on_vnc_load_details([this](int id) { note("vnc_load_details", id); });
        w.on_toggle_folder([this](int id) { note("toggle_folder", id); });
        w.on_delete_item([this](int id) { note("delete_item", id); });
        // Like the tree controller, a duplicate selects its copy and offers it for renaming.
        w.on_duplicate_item([this](int id) {
            // Logged before the selection changes, so "duplicate_item 3" comes ahead of "select
            // 103". Name and id are set before the offer, because the rename popup that the offer
            // opens shows the selected name.
            note("duplicate_item", id);
            ui.window.set_selected_server_name(QString("copy %1").arg(id));
            ui.window.set_selected_server_id(id + 100);
            ui.window.set_rename_offer_id(id + 100);
        });
        // The quotes make empty and blank queries visible, as in "search ''".
        w.on_search_changed(
            [this](const QString &text) { log.push_back("search '" + text.toStdString() + "'"); });
        w.on_move_item([this](const QString &data, int target) {
            log.push_back("move_item " + data.toStdString() + " " + std::to_string(target));
        });
        // Logs each change of the selected id, whoever makes it, including the tests themselves. A
        // selection that stays the same leaves no entry.
        QObject::connect(&w, &MainWindow::selected_server_id_changed,
                         [this] { note("select", ui.window.get_selected_server_id()); });
        // The values are id, name, depth, whether it is a folder, whether it is expanded, protocol
        // and security. No handler here changes the rows, so the folder stays collapsed however
        // often it is toggled.
        w.set_servers({{FOLDER, "Work", 0, true, false, "RDP", "Auto"},
                       {SSH_BOX, "web", 0, false, false, "SSH", "Auto"},
                       {DESKTOP, "desk", 0, false, false, "RDP", "NLA"}});
        ui.settle();
    }

    void note(const char *what, int id) { log.push_back(std::string(what) + " " + std::to_string(id)); }

    // The parts of the row that stands for `id`.
    QQuickItem *row(int id) {
        // Each row has one focus item named "row-fs", and the row itself is that item's parent,
        // which carries the node's id. An unknown id records a failure but does not end the test.
        for (QQuickItem *item : ui.find_all("row-fs"))
            if (item->parentItem()->property("node_id").toInt() == id) return item->parentItem();
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    // Searches within one row only, since the same object names occur in every row.
    QQuickItem *part(int id, const char *name) { return ui.find(name, row(id)); }

    // Puts the selection into a known state without a trace: setting the id logs a "select" entry,
    // so the log is emptied after the UI has settled. An id of -1 stands for no selection.
    void select(int id, const char *name, bool folder) {
        ui.window.set_selected_server_id(id);
        ui.window.set_selected_server_name(name);
        ui.window.set_selected_is_folder(folder);
        ui.settle();
        log.clear();
    }

    // What followed an action besides the logged requests: an open rename popup (closed here)
    // or a pending folder delete (cancelled here).
    std::vector<std::string> outcome() {
        // Copied first, because the clean-up below may log more.
        std::vector<std::string> seen = log;
        if (auto *popup = ui.quick()->property("rename_popup").value<QObject *>()) {
            seen.push_back("rename '" + popup->property("name_text").toString().toStdString() + "'");
            // The popup is cancelled rather than saved, so the next case finds none open and
            // nothing gets renamed.
            QMetaObject::invokeMethod(popup, "cancel");
        }
        const int pending = ui.quick()->property("pending_delete_id").toInt();
        // A folder's deletion waits for a confirmation, during which its id is kept here and
        // delete_item is not called. Setting it back to -1 withdraws the question.
        if (pending != -1) {
            seen.push_back("confirm delete " + std::to_string(pending));
            ui.quick()->setProperty("pending_delete_id", -1);
        }
        // Settles before clearing, so whatever the clean-up itself caused does not show up in the
        // next outcome.
        ui.settle();
        log.clear();
        return seen;
    }

    // Plays an external drop by sending the window an enter event and then a drop event. The
    // result tells whether the enter was accepted; the drop is sent even after a refusal, so that
    // a test can show it has no effect.
    bool drop(QPoint at, const QString &format, const QString &text) {
        QMimeData mime;
        mime.setData(format, text.toUtf8());
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the acceptance can be read right after it.
        QCoreApplication::sendEvent(ui.quick(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ui.quick(), &dropped);
        ui.settle();
        return accepted;
    }

    UiHarness ui;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(SidebarTest, KeysOfAFocusedRow) {
    struct Case {
        const char *what;
        int row;
        int selected;  // -1, or the selected row
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Log expected;
    };
    // `row` has the keyboard focus and `selected` is the selection, and the two often differ on
    // purpose. Delete and Backspace act only if they are the same row, while F2, Space and Return
    // select the focused row first. For F2 on "web" with "desk" selected, the log gets "select 2",
    // "switch_tab -1" and "ssh_load_details 2", and the outcome adds the popup as "rename 'web'".
    const Case cases[] = {
        {"Escape clears any selection", SSH_BOX, DESKTOP, Qt::Key_Escape, {}, {"select -1"}},
        {"Space selects and opens an unselected folder",
         FOLDER,
         -1,
         Qt::Key_Space,
         {},
         {"select 1", "toggle_folder 1"}},
        {"Return on the selected folder deselects and toggles",
         FOLDER,
         FOLDER,
         Qt::Key_Return,
         {},
         {"select -1", "toggle_folder 1"}},
        {"Return opens a connection in its inspector",
         SSH_BOX,
         -1,
         Qt::Key_Return,
         {},
         {"select 2", "switch_tab -1", "ssh_load_details 2"}},
        {"Ctrl+Space acts as Space",
         DESKTOP,
         -1,
         Qt::Key_Space,
         Qt::ControlModifier,
         {"select 3", "switch_tab -1", "load_server_details 3"}},
        {"Delete removes the selected connection at once",
         SSH_BOX,
         SSH_BOX,
         Qt::Key_Delete,
         {},
         {"delete_item 2"}},
        {"Shift+Backspace removes it too",
         SSH_BOX,
         SSH_BOX,
         Qt::Key_Backspace,
         Qt::ShiftModifier,
         {"delete_item 2"}},
        {"Delete on the selected folder asks first",
         FOLDER,
         FOLDER,
         Qt::Key_Delete,
         {},
         {"confirm delete 1"}},
        {"Delete on a row that is not the selected one does nothing",
         SSH_BOX,
         DESKTOP,
         Qt::Key_Delete,
         {},
         {}},
        {"nor does Backspace", FOLDER, -1, Qt::Key_Backspace, {}, {}},
        {"Ctrl+D duplicates and offers a rename",
         DESKTOP,
         SSH_BOX,
         Qt::Key_D,
         Qt::ControlModifier,
         {"duplicate_item 3", "select 103", "rename 'copy 3'"}},
        {"Ctrl+D on a folder does nothing", FOLDER, -1, Qt::Key_D, Qt::ControlModifier, {}},
        {"a plain D does nothing", SSH_BOX, -1, Qt::Key_D, {}, {}},
        {"F2 selects first, then renames",
         SSH_BOX,
         DESKTOP,
         Qt::Key_F2,
         {},
         {"select 2", "switch_tab -1", "ssh_load_details 2", "rename 'web'"}},
        {"Alt+F2 on a folder selects it without loading",
         FOLDER,
         -1,
         Qt::Key_F2,
         Qt::AltModifier,
         {"select 1", "rename 'Work'"}},
        {"other keys do nothing", SSH_BOX, -1, Qt::Key_A, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the state that a real selection of this row would have, so that a key acting on the
        // selected row finds matching data.
        select(c.selected, c.selected == SSH_BOX ? "web" : "", c.selected == FOLDER);
        QQuickItem *focus = part(c.row, "row-fs");
        // The focus is given directly, because a click would also change the selection.
        focus->forceActiveFocus();
        ui.settle();
        ASSERT_TRUE(focus->hasActiveFocus());
        ui.key(c.key, c.modifiers);
        EXPECT_EQ(outcome(), c.expected);
    }
}

TEST_F(SidebarTest, ClicksOnRowsAndChevrons) {
    ui.click(part(FOLDER, "row_name"));
    // One click on a folder's name does two things in this order: it selects the folder and
    // toggles it.
    EXPECT_EQ(outcome(), (Log{"select 1", "toggle_folder 1"}));
    EXPECT_TRUE(part(FOLDER, "row-fs")->hasActiveFocus()) << "a click focuses the row";

    ui.click(part(FOLDER, "row_name"));
    EXPECT_EQ(outcome(), (Log{"select -1", "toggle_folder 1"})) << "the selected folder";

    // With another entry selected, a chevron that also selected its row would show up in the log.
    select(DESKTOP, "desk", false);
    ui.click(part(FOLDER, "chevron-ta"));
    EXPECT_EQ(outcome(), (Log{"toggle_folder 1"})) << "the chevron only toggles";
    EXPECT_EQ(ui.window.get_selected_server_id(), DESKTOP);

    // The item has the same name in every row, but only a folder's reacts on its own; here the
    // click goes on to the row.
    ui.click(part(SSH_BOX, "chevron-ta"));
    EXPECT_EQ(outcome(), (Log{"select 2", "switch_tab -1", "ssh_load_details 2"}))
        << "a connection's icon slot is part of the row";
}

TEST_F(SidebarTest, ActionButtons) {
    // The outer item keeps its place in the row all the time, so the visibility has to be read
    // from its first child, which holds the buttons.
    QQuickItem *actions = ui.find("row_actions", row(SSH_BOX))->childItems().first();
    EXPECT_FALSE(actions->isVisible());
    ui.hover(part(SSH_BOX, "row_name"));
    EXPECT_TRUE(actions->isVisible());
    ui.hover(part(SSH_BOX, "del-ta"));
    EXPECT_TRUE(actions->isVisible()) << "the buttons keep the row highlighted";
    // Moves the pointer off the row, and the buttons go with it.
    ui.hover(ui.find("section_label"));
    EXPECT_FALSE(actions->isVisible());
    part(SSH_BOX, "row-fs")->forceActiveFocus();
    ui.settle();
    EXPECT_TRUE(actions->isVisible()) << "keyboard focus alone highlights the row";

    select(DESKTOP, "desk", false);
    // The buttons can be clicked only while they show, so each click below is preceded by a hover
    // over its row.
    ui.hover(part(SSH_BOX, "row_name"));
    ui.click(part(SSH_BOX, "edit-ta"));
    EXPECT_EQ(outcome(), (Log{"select 2", "switch_tab -1", "ssh_load_details 2", "rename 'web'"}));
    ui.hover(part(SSH_BOX, "row_name"));
    ui.click(part(SSH_BOX, "dup-ta"));
    EXPECT_EQ(outcome(), (Log{"duplicate_item 2", "select 102", "rename 'copy 2'"}));
    ui.hover(part(SSH_BOX, "row_name"));
    ui.click(part(SSH_BOX, "del-ta"));
    EXPECT_EQ(outcome(), (Log{"delete_item 2"}));

    ui.hover(part(FOLDER, "row_name"));
    // Folders cannot be duplicated, so that button shrinks to nothing. Edit, 18 wide, and delete
    // then lie 4 apart.
    EXPECT_EQ(part(FOLDER, "dup-ta")->width(), 0);
    EXPECT_EQ(part(FOLDER, "del-ta")->mapToScene(QPointF(0, 0)).x() -
                  part(FOLDER, "edit-ta")->mapToScene(QPointF(18, 0)).x(),
              4);
    ui.click(part(FOLDER, "del-ta"));
    EXPECT_EQ(outcome(), (Log{"confirm delete 1"}));
}

TEST_F(SidebarTest, ContextMenuEntries) {
    struct Case {
        int row;
        // In the order Rename, Duplicate, Delete; Duplicate is greyed out for a folder but keeps
        // its place.
        std::vector<bool> enabled;
        Log after_rename;
    };
    for (const Case &c : {Case{FOLDER, {true, false, true}, {"select 1", "rename 'Work'"}},
                          Case{DESKTOP,
                               {true, true, true},
                               {"select 3", "switch_tab -1", "load_server_details 3", "rename 'desk'"}}}) {
        SCOPED_TRACE(c.row);
        select(-1, "", false);
        // Right-clicks the row's name and returns the menu that is open among the row's children,
        // or nullptr if none opened. It is called again for every choice, since choosing an entry
        // closes the menu.
        auto open_menu = [&]() -> QObject * {
            QQuickItem *name = part(c.row, "row_name");
            QTest::mouseClick(ui.quick(), Qt::RightButton, Qt::NoModifier, ui.centre_of(name));
            // A longer wait than usual, so that the menu has time to report itself as opened.
            ui.settle(100);
            for (QObject *child : row(c.row)->children())
                if (child->inherits("QQuickMenu") && child->property("opened").toBool()) return child;
            return nullptr;
        };
        QObject *menu = open_menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ui.window.get_selected_server_id(), -1) << "opening selects nothing";
        ASSERT_EQ(menu->property("count").toInt(), 3);
        std::vector<std::string> titles;
        std::vector<bool> enabled;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *item = nullptr;
            // itemAt belongs to the menu's QML interface, so it is called by name and gives its
            // result through Q_RETURN_ARG.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            titles.push_back(item->property("text").toString().toStdString());
            enabled.push_back(item->isEnabled());
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Rename", "Duplicate", "Delete"}));
        EXPECT_EQ(enabled, c.enabled);

        QQuickItem *rename = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, rename), Q_ARG(int, 0));
        ui.click(rename);
        EXPECT_EQ(outcome(), c.after_rename);

        // Rename has selected the row, so the selection is dropped again. Delete from the menu
        // then works on a row that is not selected, unlike the Delete key.
        select(-1, "", false);
        menu = open_menu();
        ASSERT_NE(menu, nullptr);
        QQuickItem *remove = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, remove), Q_ARG(int, 2));
        ui.click(remove);
        EXPECT_EQ(outcome(), c.row == FOLDER ? Log{"confirm delete 1"} : Log{"delete_item 3"});
    }
}

TEST_F(SidebarTest, DragAndDrop) {
    const QPoint on_desk = ui.centre_of(part(DESKTOP, "row_name"));
    const QPoint on_folder = ui.centre_of(part(FOLDER, "row_name"));
    QQuickItem *drag = part(SSH_BOX, "row-drag");
    QVariantMap payload;
    // Qt attaches the drag object as a child of the item and its class is not public, so it is
    // found by class name.
    for (QObject *child : drag->children())
        if (child->inherits("QQuickDragAttached")) payload = child->property("mimeData").toMap();
    EXPECT_EQ(payload.value("text/plain").toString(), "2") << "the drag carries the id as text";

    // The text "3" is the id of the row under the pointer.
    EXPECT_FALSE(drop(on_desk, "text/plain", "3")) << "a row refuses itself";
    EXPECT_TRUE(outcome().empty());
    // The id is right for a move, but only the plain text format is taken.
    EXPECT_FALSE(drop(on_desk, "text/uri-list", "2"));
    EXPECT_TRUE(outcome().empty());

    // A drop on a folder names it as the target: entry 3 moves into folder 1.
    EXPECT_TRUE(drop(on_folder, "text/plain", "3"));
    EXPECT_EQ(outcome(), (Log{"move_item 3 1"}));
    EXPECT_TRUE(drop(on_folder, "text/plain", "not a number"));
    EXPECT_EQ(outcome(), (Log{"move_item not a number 1"})) << "the controller reads the text";

    // The folder and the SSH row are neighbours, so halfway between their centres lies the border
    // between them. A drop there belongs to no row and gets the target -1, as does one on the
    // empty space below the rows.
    const QPoint gap = (ui.centre_of(part(FOLDER, "row_name")) + ui.centre_of(part(SSH_BOX, "row_name"))) / 2;
    EXPECT_TRUE(drop(gap, "text/plain", "3"));
    EXPECT_EQ(outcome(), (Log{"move_item 3 -1"})) << "the gap between two rows is the list";
    EXPECT_TRUE(drop(ui.centre_of(ui.find("list_filler")), "text/plain", "2"));
    EXPECT_EQ(outcome(), (Log{"move_item 2 -1"}));
    EXPECT_FALSE(drop(ui.centre_of(ui.find("list_filler")), "application/x-other", "2"));
    EXPECT_TRUE(outcome().empty());
}

// A pointer drag starts the row's drag and the release ends it, with no warning logged.
TEST_F(SidebarTest, DraggingARowWithThePointerStartsAndEndsADrag) {
    const QPoint from = ui.centre_of(part(DESKTOP, "row_name"));
    QObject *drag = nullptr;
    for (QObject *child : part(DESKTOP, "row-drag")->children())
        if (child->inherits("QQuickDragAttached")) drag = child;
    ASSERT_NE(drag, nullptr);
    // Connected by the signal's name in text form, because the class of the drag object is private
    // to Qt.
    QSignalSpy changes(drag, SIGNAL(activeChanged()));
    QTest::mousePress(ui.quick(), Qt::LeftButton, Qt::NoModifier, from);
    // The platform drag runs its own event loop until the button goes up.
    QTimer::singleShot(
        300, [&] { QTest::mouseRelease(ui.quick(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 60)); });
    // Moves up in six steps of 10, far enough for the press to become a drag. The release comes at
    // the final point, 60 above the start.
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(ui.quick(), from - QPoint(0, 10 * step));
    ui.settle(400);
    // At least one change when the drag becomes active and one when it ends.
    EXPECT_GE(changes.count(), 2) << "the drag started and ended";
    EXPECT_FALSE(drag->property("active").toBool());
}

TEST_F(SidebarTest, ListLayoutAndFiller) {
    QQuickItem *view = ui.find("connection_rows");
    QQuickItem *filler = ui.find("list_filler");
    const qreal top = filler->mapToItem(view, QPointF(0, 0)).y();
    // Three rows of 36 below a margin of 2, so the filler starts at 110.
    EXPECT_EQ(top, 2 + 3 * 36);
    // The filler takes what the rows leave, down to 8 above the bottom, so clicks on the empty
    // space reach it.
    EXPECT_EQ(top + filler->height(), view->height() - 8);
    EXPECT_EQ(part(SSH_BOX, "row")->width(), view->width() - 16);

    // Watches the signal itself, since clearing an empty selection changes no id and would leave
    // no entry in the log.
    QSignalSpy cleared(ui.find("sidebar"), SIGNAL(clear_selection()));
    ui.click(filler);
    EXPECT_EQ(cleared.count(), 1) << "clearing also when nothing is selected";

    ui.window.set_servers({{7, "deep", 3, true, true, "RDP", ""}});
    ui.settle();
    // A margin of 8 and 16 for each level: 8 + 3 × 16 = 56.
    EXPECT_EQ(part(7, "icon_slot")->mapToItem(part(7, "row"), QPointF(0, 0)).x(), 56);
}

// The name takes all the width of its row that the icon, the badge and the action buttons' place
// leave, at every depth, whether or not the buttons show: a name that fits there is shown whole.
TEST_F(SidebarTest, NamesTakeAllTheRowsRemainingWidth) {
    ui.window.set_servers({{10, "Lab", 0, true, true, "RDP", ""},
                           {11, "Jump Servers West", 1, true, true, "RDP", ""},
                           {12, "Desktop", 2, false, false, "RDP", "NLA"},
                           {13, "Shell", 2, false, false, "SSH", ""},
                           {14, "Screen", 1, false, false, "VNC", ""},
                           {15, "Top level entry", 0, false, false, "RDP", ""}});
    ui.settle();
    ui.screenshot("sidebar-names-by-depth.png");
    const auto name_width = [&](int id) {
        // The ids run from 10 in the order of the rows, so id - 10 is the index.
        const ServerNode &node = ui.window.servers_rows()[size_t(id - 10)];
        // RDP entries show their security as the badge, and none if it is empty; the other
        // protocols always have one.
        const bool badge = !node.is_folder && (node.protocol != "RDP" || !node.security_protocol.isEmpty());
        // Folders keep less room for the buttons, as they have none for duplicating.
        const qreal actions = node.is_folder ? 40 : 58;
        // Takes off the indent, the icon of 16 and its gap of 8, the badge with its gap, the gap
        // before the buttons, their place and the right margin. For the folder "Lab" at depth 0
        // that is 8 + 16 + 8 + 8 + 40 + 8, so its name is 88 narrower than the row.
        return part(id, "row")->width() - (8 + 16 * node.depth) - 16 - 8 -
               (badge ? part(id, "badge_slot")->width() + 8 : 0) - 8 - actions - 8;
    };
    for (int id = 10; id <= 15; ++id) {
        SCOPED_TRACE(id);
        QQuickItem *name = part(id, "row_name");
        EXPECT_EQ(name->width(), name_width(id));
        EXPECT_FALSE(name->property("truncated").toBool()) << name->property("text").toString().toStdString();
    }
    ui.hover(part(12, "row_name"));
    EXPECT_EQ(part(12, "row_name")->width(), name_width(12)) << "the buttons show in their own place";
    // The badge's right edge ends 8 before the first button, so showing the buttons covers
    // nothing.
    EXPECT_EQ(
        part(12, "badge_slot")->mapToItem(part(12, "row"), QPointF(part(12, "badge_slot")->width(), 0)).x(),
        part(12, "edit-ta")->mapToItem(part(12, "row"), QPointF(0, 0)).x() - 8);
}

// The buttons appear in the place the row keeps for them: hovering a row at depth 0 or 2 whose
// name is elided leaves every pixel of its icon, name and badge as it was. The rows are selected,
// so that their own colour stays while the pointer is over them.
TEST_F(SidebarTest, HoveringARowMovesNeitherItsNameNorItsBadge) {
    const QString long_name = "Loopback desktop with a name longer than its row";
    ui.window.set_servers({{20, "Lab", 0, true, true, "RDP", ""},
                           {21, "Jump", 1, true, true, "RDP", ""},
                           {22, long_name, 2, false, false, "RDP", "NLA"},
                           {23, long_name, 0, false, false, "SSH", ""}});
    ui.settle();
    // The connection at depth 0 and the one at depth 2; id - 20 is the index of the row.
    for (const int id : {23, 22}) {
        SCOPED_TRACE(id);
        const std::string depth = std::to_string(ui.window.servers_rows()[size_t(id - 20)].depth);
        select(id, "", false);
        // The pointer may still be over a row from the round before, and the first picture needs
        // the buttons hidden.
        ui.hover(ui.find("section_label"));
        QQuickItem *box = part(id, "row");
        QQuickItem *actions = part(id, "row_actions");
        QQuickItem *buttons = actions->childItems().first();
        ASSERT_FALSE(buttons->isVisible());
        // Only an elided name fills its whole width, so any loss of room would change the picture.
        ASSERT_TRUE(part(id, "row_name")->property("truncated").toBool());
        // The row from its left edge to the buttons' place (58 wide, 8 from its right edge), in
        // the window's pixels.
        const qreal ratio = ui.quick()->effectiveDevicePixelRatio();
        const QPointF from = box->mapToScene(QPointF(0, 0));
        const QPointF to = box->mapToScene(QPointF(box->width() - 8 - 58, box->height()));
        // Scaled to device pixels and rounded outwards to whole ones, because the grabbed picture
        // is cut with it.
        const QRect shown = QRectF(from * ratio, to * ratio).toAlignedRect();
        ASSERT_GT(shown.width(), 100);
        ui.screenshot(("sidebar-row-depth-" + depth + "-before-hover.png").c_str());
        const QImage before = ui.grab().copy(shown);

        ui.hover(part(id, "row_name"));
        ASSERT_TRUE(buttons->isVisible());
        ui.screenshot(("sidebar-row-depth-" + depth + "-during-hover.png").c_str());
        const QImage during = ui.grab().copy(shown);
        ASSERT_EQ(before.size(), shown.size());
        // Compares every pixel, so even a shift of the text by a fraction would show.
        EXPECT_TRUE(before == during) << "the name or the badge moved when the buttons appeared";
        EXPECT_GE(part(id, "edit-ta")->mapToScene(QPointF(0, 0)).x(), to.x())
            << "the buttons lie in their place";
    }
}

TEST_F(SidebarTest, SearchFieldAndClearButton) {
    QQuickItem *input = ui.find("search-input");
    ui.click(input);
    // The clear button exists only while there is text, so the lookup finds nothing yet.
    EXPECT_EQ(ui.find("clear-ta"), nullptr);
    EXPECT_EQ(input->width(), 200);
    ui.type("ab");
    // Each typed character is its own request, with no delay to gather them.
    EXPECT_EQ(outcome(), (Log{"search 'a'", "search 'ab'"}));
    // The clear button takes 25 of the 200 from the field.
    EXPECT_EQ(input->width(), 175);
    EXPECT_FALSE(ui.find("search-placeholder")->isVisible());

    ui.click(ui.find("clear-ta"));
    // Clearing reports the empty query exactly once.
    EXPECT_EQ(outcome(), (Log{"search ''"}));
    EXPECT_EQ(input->property("text").toString(), "");
    EXPECT_TRUE(input->hasActiveFocus()) << "ready for the next query";
    EXPECT_EQ(ui.find("clear-ta"), nullptr);
    EXPECT_TRUE(ui.find("search-placeholder")->isVisible());

    ui.type("  ");
    EXPECT_EQ(outcome(), (Log{"search ' '", "search '  '"})) << "reported raw";
    ASSERT_NE(ui.find("clear-ta"), nullptr) << "spaces are text";
    // Puts the keyboard focus on the button, so that Return presses it; the focus then returns to
    // the field as after a click.
    QMetaObject::invokeMethod(ui.find("clear-ta"), "take_focus");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(outcome(), (Log{"search ''"}));
    EXPECT_TRUE(input->hasActiveFocus());

    ui.type("x");
    // Hiding the sidebar destroys the field, so the text has to be kept outside it to be there
    // again when a new one is created.
    ui.window.set_sidebar_visible(false);
    ui.settle();
    EXPECT_EQ(ui.find("search-input"), nullptr);
    ui.window.set_sidebar_visible(true);
    ui.settle();
    EXPECT_EQ(ui.find("search-input")->property("text").toString(), "x") << "the text outlives the panel";
}

TEST_F(SidebarTest, DeselectButton) {
    EXPECT_EQ(ui.find("clear-sel-ta"), nullptr);
    // Taken while the button is absent, to show that its appearance does not shift the label.
    const qreal label_x = ui.find("section_label")->mapToScene({0, 0}).x();
    select(FOLDER, "Work", true);
    ASSERT_NE(ui.find("clear-sel-ta"), nullptr);
    EXPECT_EQ(ui.find("section_label")->mapToScene({0, 0}).x(), label_x);
    EXPECT_EQ(ui.find("clear-sel-label")->property("text").toString(), QString::fromUtf8("Deselect ×"));
    // Deselecting has to empty the save message too, as it belonged to the entry that was
    // selected.
    ui.window.set_save_feedback("Saved");
    ui.click(ui.find("clear-sel-ta"));
    EXPECT_EQ(outcome(), (Log{"select -1"}));
    EXPECT_EQ(ui.window.get_save_feedback(), "");
    EXPECT_EQ(ui.find("clear-sel-ta"), nullptr);

    select(SSH_BOX, "web", false);
    QMetaObject::invokeMethod(ui.find("clear-sel-ta"), "take_focus");
    ui.key(Qt::Key_Space);
    EXPECT_EQ(outcome(), (Log{"select -1"}));
}

TEST_F(SidebarTest, FooterButtonsAndTheirTooltips) {
    QQuickItem *folder = ui.find("fold-ta");
    QQuickItem *backup = ui.find("backup-ta");
    // The tooltip is the item of a loader inside the button, and it is nullptr until the delay has
    // passed.
    auto tip_of = [&](const char *button) {
        QQuickItem *slot = ui.find("tip_slot", ui.find(button));
        return slot->property("item").value<QQuickItem *>();
    };
    ui.hover(folder);
    ui.settle(300);
    EXPECT_EQ(tip_of("new_folder_button"), nullptr) << "not yet at 300 ms";
    // Leaving and coming back starts the delay anew. The pointer has then been on the button for
    // 600 ms in total but only 300 at a stretch, so no tip shows; another 250 ms make it 550 and
    // it does.
    ui.hover(ui.find("section_label"));
    ui.hover(folder);
    ui.settle(300);
    EXPECT_EQ(tip_of("new_folder_button"), nullptr) << "the delay starts again";
    ui.settle(250);
    ASSERT_NE(tip_of("new_folder_button"), nullptr);
    EXPECT_EQ(ui.find("tip-label", tip_of("new_folder_button"))->property("text").toString(), "New folder");

    ui.hover(backup);
    EXPECT_EQ(tip_of("new_folder_button"), nullptr) << "hidden at once";
    ui.settle(500);
    QQuickItem *tip = ui.find("hover-tip", tip_of("backup_button"));
    ASSERT_NE(tip, nullptr);
    const QRectF box = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
    const QRectF button = backup->mapRectToScene(QRectF(0, 0, 32, 32));
    // The tip is wider than the button of 32, so it lines up with the button's right edge and
    // extends to the left, 6 above it.
    EXPECT_EQ(box.right(), button.right());
    EXPECT_EQ(box.bottom(), button.top() - 6);
    EXPECT_GT(box.width(), 32);

    int backups = 0;
    // Counts changes of the mode, so a key press that fired twice with different values would be
    // noticed.
    QObject::connect(&ui.window, &MainWindow::backup_mode_changed, [&] { ++backups; });
    QMetaObject::invokeMethod(backup, "take_focus");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(backups, 1);
    ASSERT_NE(ui.find("backup-fs"), nullptr) << "the Backup dialog opened";
    // Sent to close the dialog before the next button is clicked.
    ui.key(Qt::Key_Escape);

    ui.click(folder);
    auto *folder_popup = ui.quick()->property("new_folder_popup").value<QObject *>();
    ASSERT_NE(folder_popup, nullptr);
    QMetaObject::invokeMethod(folder_popup, "cancel");
    ui.settle();
    ui.click(ui.find("new-ta"));
    EXPECT_NE(ui.quick()->property("new_connection_popup").value<QObject *>(), nullptr);
}

}  // namespace

namespace {

TEST_F(SidebarTest, IconsAndBadgesByProtocol) {
    struct Case {
        const char *protocol;
        const char *security;
        const char *icon;
        const char *badge;  // "" = no badge
    };
    // The AAD security changes the icon of an RDP entry only; an SSH entry keeps the terminal and
    // shows its protocol as the badge. As elsewhere "ssh" in lower case is not SSH, so that entry
    // gets the monitor and its security as the badge.
    const Case cases[] = {
        {"RDP", "Auto", "monitor", "Auto"}, {"RDP", "", "monitor", ""},
        {"RDP", "NLA", "monitor", "NLA"},   {"RDP", "AAD", "briefcase", "AAD"},
        {"SSH", "AAD", "terminal", "SSH"},  {"VNC", "", "layers", "VNC"},
        {"ssh", "TLS", "monitor", "TLS"},   {"", "", "monitor", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + "/" + c.security);
        // The name contains markup, which a text item with automatic format would render as bold.
        ui.window.set_servers({{5, "<b>bold</b>", 0, false, false, c.protocol, c.security}});
        ui.settle();
        EXPECT_EQ(part(5, "protocol_icon")->property("name").toString(), c.icon);
        EXPECT_EQ(part(5, "folder_chevron"), nullptr);
        QQuickItem *badge = part(5, "badge-label");
        // An entry without a badge has no label item at all, which is compared as an empty string.
        EXPECT_EQ(badge ? badge->property("text").toString().toStdString() : std::string(), c.badge);
        EXPECT_EQ(part(5, "row_name")->property("textFormat").toInt(), 0) << "plain text";
    }
    // The folder carries a protocol and a security that would give a connection an icon and a
    // badge; both must be ignored.
    for (bool expanded : {false, true}) {
        ui.window.set_servers({{6, "F", 0, true, expanded, "SSH", "AAD"}});
        ui.settle();
        EXPECT_EQ(part(6, "folder_chevron")->property("name").toString(),
                  expanded ? "chevron-down" : "chevron-right");
        EXPECT_EQ(part(6, "protocol_icon"), nullptr);
        EXPECT_EQ(part(6, "badge-label"), nullptr);
    }
}

TEST_F(SidebarTest, RowColoursFollowSelectionHoverAndTheme) {
    struct Case {
        bool dark;
        const char *selected_fill;
        const char *hot_fill;
        const char *name;
        const char *icon;
    };
    // Fills are written alpha first, while the name and icon colours have no alpha and get "#ff"
    // put in front below.
    for (const Case &c : {Case{true, "#420a84ff", "#14ffffff", "#f5f5f7", "#9d9da3"},
                          Case{false, "#1f0a84ff", "#10000000", "#1d1d1f", "#5f5f66"}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        ui.window.theme()->set_is_dark_value(c.dark);
        select(DESKTOP, "desk", false);
        // The row is selected and hovered at once, which is the case where the two fills compete.
        ui.hover(part(DESKTOP, "row_name"));
        auto colour = [&](int id, const char *name, const char *property) {
            return part(id, name)->property(property).value<QColor>().name(QColor::HexArgb).toStdString();
        };
        EXPECT_EQ(colour(DESKTOP, "row", "color"), c.selected_fill) << "selection wins over hover";
        EXPECT_EQ(colour(DESKTOP, "row_name", "color"), "#ff0a84ff");
        EXPECT_EQ(colour(DESKTOP, "protocol_icon", "color"), "#ff0a84ff");
        ui.hover(part(SSH_BOX, "row_name"));
        EXPECT_EQ(colour(SSH_BOX, "row", "color"), c.hot_fill);
        // Adding 1 to the pointer skips the "#", so "#f5f5f7" is compared as "#fff5f5f7".
        EXPECT_EQ(colour(SSH_BOX, "row_name", "color"), std::string("#ff") + (c.name + 1));
        EXPECT_EQ(colour(SSH_BOX, "protocol_icon", "color"), std::string("#ff") + (c.icon + 1));
        ui.hover(ui.find("section_label"));
        // A row that is neither selected nor hovered has no fill of its own, so only the alpha
        // matters.
        EXPECT_EQ(part(SSH_BOX, "row")->property("color").value<QColor>().alpha(), 0);
    }
}

}  // namespace
