/*
 * Sends Tab and Shift+Tab to the harness window, notes which control holds the focus after each
 * press, and compares the stops with fixed lists. The rows loaded in SetUp supply the "row ..."
 * names in those lists. walk relies on focused to name the stops and to tell when the round is
 * complete, so a control must hold the focus before it is called. The popup test asks the field
 * itself for its focus instead.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

#include "ui_harness.h"

// Tab and Shift+Tab visit the window's focusable controls in their visual order, panel by panel.
namespace {

class KeyboardReach : public ::testing::Test {
protected:
    void SetUp() override {
        ui.window.set_servers({{1, "Work", 0, true, true, "RDP", "Auto"},
                               {4, "inner", 1, false, false, "RDP", "Auto"},
                               {2, "desk", 0, false, false, "RDP", "NLA"}});
        ui.window.set_selected_server_id(2);
        ui.window.set_selected_server_name("desk");
        ui.settle();
    }

    // A readable name of the item that has the keyboard focus.
    QString focused() {
        QQuickItem *item = ui.quick()->activeFocusItem();
        // The focus can sit on an inner item, so the search climbs to the nearest ancestor with a
        // known name: a click on "fi" inside address_field reads as "address_field". A row's name
        // comes from the node_name of the parent of its "row-fs" item.
        for (QQuickItem *at = item; at; at = at->parentItem()) {
            const QString name = at->objectName();
            if (name == "row-fs") return "row " + at->parentItem()->property("node_name").toString();
            if (name.endsWith("_field") || name.endsWith("-ta") || name == "search-input") return name;
        }
        return item ? "unnamed " + QString(item->metaObject()->className()) : "nothing";
    }

    // Presses `key` until the focus comes back to where it started; returns each stop.
    QStringList walk(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The starting control is not part of the result. Stops are compared by name, so a second
        // control that reads the same as the start would end the walk early.
        const QString start = focused();
        QStringList stops;
        // The cap turns a focus that never returns into a failure instead of an endless loop. The
        // longest list here has 15 stops, so its walk ends on the 16th press.
        for (int i = 0; i < 40; ++i) {
            ui.key(key, modifiers);
            const QString now = focused();
            if (now == start) return stops;
            stops << now;
        }
        ADD_FAILURE() << "Tab never came back to " << start.toStdString() << ": "
                      << stops.join(", ").toStdString();
        return stops;
    }

    UiHarness ui;
};

TEST_F(KeyboardReach, TabVisitsEachPanelInVisualOrderAndShiftTabGoesBack) {
    ui.click(ui.find("fi", ui.find("address_field")));
    ASSERT_EQ(focused(), "address_field");
    const QStringList forward = walk(Qt::Key_Tab);
    const QStringList expected = {"port_field", "username_field", "password_field",
                                  // the sidebar, top to bottom
                                  "search-input", "clear-sel-ta", "row Work", "row inner", "row desk",
                                  "new-ta", "fold-ta", "backup-ta",
                                  // the tab bar, left to right
                                  "toggle-ta", "insp-ta", "help-ta", "appearance-ta"};
    EXPECT_EQ(forward, expected);

    // The forward walk ended on address_field, so this one starts there too. Its first stop should
    // be appearance-ta, which reversing puts last, as in the expected list.
    QStringList backward = walk(Qt::Key_Backtab, Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
}

TEST_F(KeyboardReach, ExpandedRowsTakeTheirPlaceInTheOrder) {
    // The folder's rows arrive after the list was built; Tab still follows the rows as shown.
    ui.window.set_servers({{1, "Work", 0, true, true, "RDP", "Auto"},
                           {4, "inner", 1, false, false, "RDP", "Auto"},
                           {5, "second", 1, false, false, "SSH", "Auto"},
                           {2, "desk", 0, false, false, "RDP", "NLA"}});
    ui.settle();
    ui.click(ui.find("search-input"));
    QStringList rows;
    for (const QString &stop : walk(Qt::Key_Tab))
        if (stop.startsWith("row ")) rows << stop;
    // The inner parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(rows, (QStringList{"row Work", "row inner", "row second", "row desk"}));
}

TEST_F(KeyboardReach, TabInAPopupReachesItsFieldAndStaysInside) {
    QMetaObject::invokeMethod(ui.find("sidebar"), "new_folder_requested");
    ui.settle();
    auto *popup = ui.quick()->property("new_folder_popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    QQuickItem *field = ui.find("pi", popup->property("contentItem").value<QQuickItem *>());
    EXPECT_FALSE(field->hasActiveFocus()) << "opening does not put the focus into the field";
    ui.key(Qt::Key_Tab);
    EXPECT_TRUE(field->hasActiveFocus());
    ui.key(Qt::Key_Tab);
    ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasActiveFocus()) << "the field is the popup's only stop";
    ui.type("Lab");
    EXPECT_EQ(ui.quick()->property("new_folder_name").toString(), "Lab");
}

}  // namespace
