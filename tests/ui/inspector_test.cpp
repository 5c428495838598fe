/*
 * Drives the connection inspectors, their select lists and the folder chooser with simulated mouse
 * and keyboard input, then compares what the items show with what the window object holds. Input
 * goes in through item lookups by object name; results come back through window getters,
 * registered callbacks and item properties. The Inspector fixture starts each of its tests with
 * connection 7 selected and its details marked as loaded, while the other tests build their own
 * harness, some around a single component created from QML text. A write to the window needs
 * ui.settle() before the items that depend on it are read. Exact sizes and colours are part of the
 * checks, so a deliberate change of the design has to be repeated here.
 */
#include <gtest/gtest.h>
#include <QAccessible>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "app/inspectors/folder_picker.h"
#include "common/display_text.h"
#include "peers/process.h"
#include "ui_harness.h"

namespace {

// Reads a QML colour through the meta-object system, so no C++ type of the item is needed. A
// property that does not exist gives an invalid QColor, which fails the comparison instead of
// stopping the run; a null item is not tolerated.
QColor colour_of(QObject *item, const char *property = "color") {
    return item->property(property).value<QColor>();
}

// The main window with an RDP connection selected, so the inspector shows its form.
class Inspector : public ::testing::Test {
protected:
    void SetUp() override {
        ui.quick()->resize(1100, 1300);  // the whole form without scrolling
        // One default node is enough to make the server list non-empty; EmptyStateVariants shows
        // that an empty list changes the text of the empty state.
        ui.window.set_servers({ServerNode{}});
        select(7, "Build server", false);
    }

    // As after a finished load: the form holds the selected connection.
    void select(int id, const QString &name, bool folder) {
        // A folder has no details to load, so its details id is -1, while a connection gets its
        // own id there. A selected id and a details id that agree stand for a finished load. All
        // four writes come before the one settle, so the checks see only the final combination.
        ui.window.set_selected_server_id(id);
        ui.window.set_selected_server_name(name);
        ui.window.set_selected_is_folder(folder);
        ui.window.set_server_details_id(folder ? -1 : id);
        ui.settle();
    }

    // The named view carries the inspector in its "item" property, as a QML Loader does, so
    // properties such as validation_message must be read from that inner item and not from the
    // view.
    QQuickItem *inspector() {
        return ui.find("view_ServerInspector")->property("item").value<QQuickItem *>();
    }
    // Looks the popup up afresh on each call. A pointer kept from before a close may no longer be
    // the select's current popup, which is why the tests call this again after each action.
    QObject *open_popup(const char *select) {
        return ui.item(select)->property("open_popup").value<QObject *>();
    }
    // No popup at all counts as closed, so the tests need not care whether closing hides the popup
    // or drops it.
    bool popup_visible(QObject *popup) { return popup && popup->property("visible").toBool(); }
    // Clicks the inner input "fi" of the field and types at the cursor without clearing what is
    // there. The port case depends on this: typing "4" into the default "3389" stores "33894".
    void edit_field(const char *field, const QString &typed) {
        ui.click(ui.item("fi", ui.item(field)));
        ui.type(typed);
    }

    // GoogleTest builds a new fixture object for each test, so each one gets its own harness and
    // no selection, text or callback carries over.
    UiHarness ui;
};

// Checks both directions of the binding for each control, in an order that matters. In QML,
// assigning to a bound property from script removes its binding, so a control could store an edit
// correctly and then stop following the window. Writing from the controller side after the edit,
// and reading the control again, catches that.
TEST_F(Inspector, EveryControlWritesThroughAndFollowsALaterControllerWrite) {
    // One row per control: edit acts on the UI and stored reads the window, then controller_write
    // acts on the window and shown reads the UI. For the port, typing "4" must store "33894", then
    // set_server_port("3390") must make the field show "3390". Each after_write differs from
    // after_edit, so a control that ignored the second write would fail.
    struct Case {
        const char *what;
        std::function<void()> edit;
        std::function<QVariant()> stored;
        QVariant after_edit;
        std::function<void()> controller_write;
        std::function<QVariant()> shown;
        QVariant after_write;
    };
    auto &w = ui.window;
    // These helpers return closures that run later, in the loop over the cases. They capture the
    // name by value, because the parameter is gone once the helper returns, and they look the item
    // up at call time, so an item that was recreated in between is still found.
    auto field_text = [this](const char *field) {
        return [this, field] { return ui.item("fi", ui.item(field))->property("text"); };
    };
    auto select_value = [this](const char *select) {
        return [this, select] { return ui.item("value_text", ui.item(select))->property("text"); };
    };
    auto switch_state = [this](const char *row) {
        return [this, row] { return ui.item("switch", ui.item(row))->property("checked"); };
    };
    auto choose = [this](const char *select, const char *option) {
        return [this, select, option] {
            ui.click(ui.item(select));
            ui.click(ui.item(option));
        };
    };
    auto toggle = [this](const char *row) {
        return [this, row] { ui.click(ui.item("switch", ui.item(row))); };
    };

    // Sharing is switched on first so that the read-only case finds its access_mode control, and
    // so that the single toggle in the drive case goes from on to off and stores false.
    w.set_server_enable_drive(true);
    ui.settle();
    const Case cases[] = {
        {"address", [&] { edit_field("address_field", "ab"); }, [&] { return QVariant(w.get_server_ip()); },
         "ab", [&] { w.set_server_ip("10.1.1.1"); }, field_text("address_field"), "10.1.1.1"},
        {"port", [&] { edit_field("port_field", "4"); }, [&] { return QVariant(w.get_server_port()); },
         "33894", [&] { w.set_server_port("3390"); }, field_text("port_field"), "3390"},
        {"username", [&] { edit_field("username_field", "bo"); },
         [&] { return QVariant(w.get_server_username()); }, "bo", [&] { w.set_server_username("carol"); },
         field_text("username_field"), "carol"},
        {"password", [&] { edit_field("password_field", "pw"); },
         [&] { return QVariant(w.get_server_password()); }, "pw", [&] { w.set_server_password("other"); },
         field_text("password_field"), "other"},
        {"quality", choose("quality_select", "option_0"), [&] { return QVariant(w.get_server_quality()); },
         "Poor", [&] { w.set_server_quality("Good"); }, select_value("quality_select"), "Good"},
        {"resolution", choose("resolution_select", "option_7"),
         [&] { return QVariant(w.get_server_resolution()); }, "1920x1080",
         [&] { w.set_server_resolution("800x600"); }, select_value("resolution_select"), "800x600"},
        {"scale", choose("scale_select", "option_2"),
         [&] { return QVariant(w.get_server_resolution_scale()); }, "70%",
         [&] { w.set_server_resolution_scale("85%"); }, select_value("scale_select"), "85%"},
        {"security", choose("security_select", "option_3"),
         [&] { return QVariant(w.get_server_security_protocol()); }, "NLA",
         [&] { w.set_server_security_protocol("TLS"); }, select_value("security_select"), "TLS"},
        {"clipboard", toggle("clipboard_row"), [&] { return QVariant(w.get_server_enable_clipboard()); },
         false, [&] { w.set_server_enable_clipboard(true); }, switch_state("clipboard_row"), true},
        {"audio", toggle("audio_row"), [&] { return QVariant(w.get_server_enable_audio()); }, false,
         [&] { w.set_server_enable_audio(true); }, switch_state("audio_row"), true},
        {"microphone", toggle("microphone_row"), [&] { return QVariant(w.get_server_enable_microphone()); },
         true, [&] { w.set_server_enable_microphone(false); }, switch_state("microphone_row"), false},
        {"read-only", [&] { ui.click(ui.item("segment_1", ui.item("access_mode"))); },
         [&] { return QVariant(w.get_server_drive_read_only()); }, false,
         [&] { w.set_server_drive_read_only(true); },
         [&] { return ui.item("access_mode")->property("value"); }, "Read-only"},
        {"drive", toggle("share_row"), [&] { return QVariant(w.get_server_enable_drive()); }, false,
         [&] { w.set_server_enable_drive(true); }, switch_state("share_row"), true},
    };
    // The stored value is read straight after the edit, so the write from control to window has to
    // be done by the time the input call returns. Only the way back, from window to control, is
    // given a settle.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(c.stored(), c.after_edit);
        c.controller_write();
        ui.settle();
        EXPECT_EQ(c.shown(), c.after_write);
    }
}

// Follows a select list from opening to its three ways of closing: choosing a row, Escape, and a
// press outside. The resolution list is used for geometry because its nine rows make an error in
// the row height add up.
TEST_F(Inspector, SelectListGeometryChoosingAndClosing) {
    auto *box = ui.item("resolution_select");
    ui.click(box);
    QObject *popup = open_popup("resolution_select");
    ASSERT_TRUE(popup_visible(popup));
    // Nine rows of 34 plus 10 of padding give 316. The same sum gives the 146 expected for the
    // four quality options and the 78 for the two options in the narrow list test.
    EXPECT_EQ(popup->property("height").toReal(), 34 * 9 + 10);
    EXPECT_EQ(popup->property("width").toReal(), std::max<qreal>(box->width(), 140));
    const QPointF box_at = box->mapToScene(QPointF(0, 0));
    auto *row0 = ui.item("option_0");
    auto *row8 = ui.item("option_8");
    // Row 8 starts eight row heights below row 0, 272 px, so the rows follow each other without
    // gaps. Together with the height check this shows that the whole list is laid out at once and
    // not scrolled.
    EXPECT_EQ(row8->mapToScene(QPointF(0, 0)).y() - row0->mapToScene(QPointF(0, 0)).y(), 34 * 8);
    EXPECT_EQ(row0->mapToScene(QPointF(0, 0)) - box_at, QPointF(6, 38 + 6))
        << "the list opens 4 px below the box";
    EXPECT_TRUE(ui.item("check_slot", row0)->property("active").toBool()) << "Adaptive is current";
    EXPECT_FALSE(ui.item("check_slot", row8)->property("active").toBool());

    ui.click(row8);
    EXPECT_EQ(ui.window.get_server_resolution(), "2560x1440");
    EXPECT_FALSE(popup_visible(open_popup("resolution_select")));

    // Escape closes without a choice and gives the keyboard focus back.
    auto *address = ui.item("address_field");
    // The address field gets the focus before the list opens so that there is a definite item for
    // the focus to return to. The checks that follow need all three states: focus on the field,
    // focus away from it while the list is open, and focus back after Escape.
    ui.click(ui.item("fi", address));
    ASSERT_TRUE(ui.item("fi", address)->hasActiveFocus());
    ui.click(ui.item("quality_select"));
    popup = open_popup("quality_select");
    ASSERT_TRUE(popup_visible(popup));
    EXPECT_EQ(popup->property("height").toReal(), 146);
    EXPECT_FALSE(ui.item("fi", address)->hasActiveFocus());
    ui.key(Qt::Key_Escape);
    EXPECT_FALSE(popup_visible(open_popup("quality_select")));
    EXPECT_EQ(ui.window.get_server_quality(), "Medium");
    EXPECT_TRUE(ui.item("fi", address)->hasActiveFocus());

    // A press outside only closes the list: the other select it lands on stays closed.
    ui.click(ui.item("quality_select"));
    ASSERT_TRUE(popup_visible(open_popup("quality_select")));
    // The first click on the security select is used up by closing the quality list. Only the
    // second click, with no list open, opens the security list; the pair shows that the press was
    // swallowed and the select itself still works.
    ui.click(ui.item("security_select"));
    EXPECT_FALSE(popup_visible(open_popup("quality_select")));
    EXPECT_FALSE(popup_visible(open_popup("security_select")));
    ui.click(ui.item("security_select"));
    EXPECT_TRUE(popup_visible(open_popup("security_select")));
    ui.key(Qt::Key_Escape);
}

// The list takes the width of its box but never less than 140, so a 120 px box shows the lower
// limit. The host keeps the value and the select reports changes through onChanged, which lets the
// test see that nothing was chosen by reading the host's value.
TEST(StyledSelect, ANarrowBoxOpensAListOfAtLeast140) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 300; height: 300
            property string value: "Medium"
            StyledSelect { objectName: "select"; x: 20; y: 20; width: 120; options: ["Poor", "Medium"]; value: parent.value; onChanged: v => parent.value = v }
        })");
    auto *select = ui.find("select", host);
    ui.click(select);
    // A QPointer turns null if the popup is destroyed. Closing may delete it, so the later check
    // accepts either a null pointer or a popup that is no longer visible, where a raw pointer
    // would dangle.
    QPointer<QObject> popup = select->property("open_popup").value<QObject *>();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->property("width").toReal(), 140);
    EXPECT_EQ(popup->property("height").toReal(), 78);
    // A click on the padding below the last row chooses nothing and closes the list.
    auto *panel = ui.find("panel");
    // The point lies 3 px above the panel's lower edge, inside the padding and under the last row.
    // It is clicked by scene position because no item of its own stands there to be looked up by
    // name.
    const QPointF bottom_pad = panel->mapToScene(QPointF(panel->width() / 2, panel->height() - 3));
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, bottom_pad.toPoint());
    ui.settle();
    EXPECT_TRUE(!popup || !popup->property("visible").toBool());
    EXPECT_EQ(host->property("value").toString(), "Medium");
}

// Checks the rules for a valid form together with all their visible effects: message, status text
// and colour, button opacity, and whether a click really reaches the callbacks. Opacity alone
// would not prove that a dimmed button ignores clicks, so both buttons are clicked in every case.
TEST_F(Inspector, ValidationMessagesGateSaveAndConnect) {
    // message is the expected validation text, empty when the form is complete. save and connect
    // are separate because a missing username blocks only connecting, while a bad address or port
    // blocks both.
    struct Case {
        const char *ip, *port, *user, *protocol;
        const char *message;
        bool save, connect;
    };
    const char *address_msg = "Enter a server address to continue.";
    const char *port_msg = "Port must be a whole number between 1 and 65535.";
    const char *user_msg = "Enter a username to continue.";
    // The order of the messages is address, port, username: an empty address hides the bad port
    // "x", and port "abc" hides the missing username. An empty port passes, as does a leading plus
    // sign, but a decimal point, an exponent or a space in the port does not. An address of two
    // blanks counts as filled in. Only the exact spelling "AAD" lifts the need for a username;
    // "aad" does not.
    const Case cases[] = {
        {"", "x", "", "Auto", address_msg, false, false},
        {"h", "", "", "Auto", user_msg, true, false},
        {"h", "", "u", "Auto", "", true, true},
        {"h", "+3389", "u", "Auto", "", true, true},
        {"  ", "3389", "u", "Auto", "", true, true},
        {"h", "3389", "", "AAD", "", true, true},
        {"h", "3389", "", "aad", user_msg, true, false},
        {"h", "3389.0", "u", "Auto", port_msg, false, false},
        {"h", "3.389e3", "u", "Auto", port_msg, false, false},
        {"h", "0", "u", "Auto", port_msg, false, false},
        {"h", "65536", "u", "Auto", port_msg, false, false},
        {"h", "65535", "u", "Auto", "", true, true},
        {"h", "-1", "u", "Auto", port_msg, false, false},
        {"h", "33 89", "u", "Auto", port_msg, false, false},
        {"h", " 3389", "u", "Auto", port_msg, false, false},
        {"h", "abc", "", "Auto", port_msg, false, false},
    };
    int saves = 0, connects = 0;
    // The generic parameter pack takes whatever arguments follow the id, since only the number of
    // calls matters here. Neither handler reports a running save or an error, so each save counts
    // as finished and successful once the handler returns.
    ui.window.on_save_server_details([&](int, auto &&...) { ++saves; });
    ui.window.on_connect_rdp([&](int, auto &&...) { ++connects; });
    auto *status = ui.item("status_line");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ip) + "|" + c.port + "|" + c.user + "|" + c.protocol);
        ui.window.set_server_ip(c.ip);
        ui.window.set_server_port(c.port);
        ui.window.set_server_username(c.user);
        ui.window.set_server_security_protocol(c.protocol);
        ui.settle();
        EXPECT_EQ(inspector()->property("validation_message").toString(), c.message);
        const bool valid = QString(c.message).isEmpty();
        EXPECT_EQ(status->property("text").toString(), valid ? "Changes apply on next connect" : c.message);
        EXPECT_EQ(colour_of(status), valid ? QColor("#707077") : QColor("#ff3b30"));
        EXPECT_EQ(ui.item("save_button")->opacity(), c.save ? 1.0 : 0.45);
        EXPECT_EQ(ui.item("connect_button")->opacity(), c.connect ? 1.0 : 0.45);
        // The counters are cleared for each click on its own. Connect also saves, so after a valid
        // connect both saves and connects must be 1; without the reset in between, the save from
        // the first button would be counted with it.
        saves = connects = 0;
        ui.click(ui.item("save_button"));
        EXPECT_EQ(saves, c.save ? 1 : 0);
        saves = 0;
        ui.click(ui.item("connect_button"));
        EXPECT_EQ(saves, c.connect ? 1 : 0);
        EXPECT_EQ(connects, c.connect ? 1 : 0);
    }

    // Save feedback wins over any validation message, in green.
    ui.window.set_server_ip("");
    ui.window.set_save_feedback("Saved ✓");
    ui.settle();
    EXPECT_EQ(status->property("text").toString(), "Saved ✓");
    EXPECT_EQ(colour_of(status), QColor("#28c840"));
}

// Records the callbacks as text lines in one shared list, so that the order of save and connect is
// checked along with every argument. Both must carry the same form values, apart from the name in
// front.
TEST_F(Inspector, ConnectSavesFirstAndOnlyConnectsAfterASuccessfulSave) {
    ui.window.set_server_ip("rdp.example");
    ui.window.set_server_username("alice");
    ui.window.set_server_password("pw");
    ui.settle();
    std::vector<std::string> calls;
    bool fail_save = false;
    auto record = [&](const char *name) {
        return [&, name](int id, const QString &ip, const QString &port, const QString &user,
                         const QString &password, const QString &resolution, bool clipboard, bool audio,
                         bool microphone, const QString &protocol, const QString &quality) {
            // Single-value arg() calls fill the lowest numbered place marker still left, so the
            // order of the chain has to match the order in the pattern. The string groups go in
            // with one multi-argument call, and the booleans come out as 1 or 0. For the fixture's
            // connection this gives "save 7 rdp.example 3389 alice pw Adaptive 1 1 0 Auto Medium".
            calls.push_back(QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
                                .arg(name)
                                .arg(id)
                                .arg(ip, port, user, password, resolution)
                                .arg(clipboard)
                                .arg(audio)
                                .arg(microphone)
                                .arg(protocol, quality)
                                .toStdString());
            // A failed save is reported by setting the connection error from inside the save
            // callback. The connect step has to look at that error after the callback returns,
            // which is what the count of a single call proves further down.
            if (fail_save && std::string(name) == "save")
                ui.window.set_connection_error("Could not save the connection settings. Please try again.");
        };
    };
    ui.window.on_save_server_details(record("save"));
    ui.window.on_connect_rdp(record("connect"));

    ui.click(ui.item("save_button"));
    EXPECT_EQ(calls, std::vector<std::string>{"save 7 rdp.example 3389 alice pw Adaptive 1 1 0 Auto Medium"});

    calls.clear();
    ui.click(ui.item("connect_button"));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"save 7 rdp.example 3389 alice pw Adaptive 1 1 0 Auto Medium",
                                        "connect 7 rdp.example 3389 alice pw Adaptive 1 1 0 Auto Medium"}));

    calls.clear();
    fail_save = true;
    ui.click(ui.item("connect_button"));
    EXPECT_EQ(calls.size(), 1u) << "a failed save opens no session";
    ui.window.set_connection_error("");

    // While a load is on its way neither action can store the reset defaults.
    calls.clear();
    // The fields are still valid here, so only the loading flag can hold the buttons back. Both
    // the clicks and the dimmed opacity are checked, and clearing the flag must bring the connect
    // button back without any edit.
    ui.window.set_server_details_loading(true);
    ui.settle();
    ui.click(ui.item("save_button"));
    ui.click(ui.item("connect_button"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ui.item("save_button")->opacity(), 0.45);
    ui.window.set_server_details_loading(false);
    ui.settle();
    EXPECT_EQ(ui.item("connect_button")->opacity(), 1.0);
}

// Covers a save whose result arrives after its callback has returned. The connect click then has
// to be remembered until the saving flag falls, and is carried out only if there is no error and
// the same connection is still selected.
TEST_F(Inspector, ConnectWaitsForASaveThatEndsLaterAndShowsSavingMeanwhile) {
    ui.window.set_server_ip("rdp.example");
    ui.window.set_server_username("alice");
    ui.settle();
    int saves = 0, connects = 0;
    // Raising the saving flag inside the callback tells the inspector that the save is still
    // running. In the test before this one the flag is never raised, and connect follows within
    // the same click.
    ui.window.on_save_server_details([&](int, auto &&...) {
        ++saves;
        ui.window.set_server_details_saving(true);
    });
    ui.window.on_connect_rdp([&](int, auto &&...) { ++connects; });
    auto finish = [&](const QString &error) {
        // The error is set before the saving flag falls. The end of the save is the moment the
        // waiting connect is decided, so the outcome has to be in place by then; in the reverse
        // order a failed save could still open a session.
        ui.window.set_connection_error(error);
        ui.window.set_server_details_saving(false);
        ui.settle();
    };

    ui.click(ui.item("connect_button"));
    ui.settle();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(connects, 0) << "the session waits for the save";
    EXPECT_EQ(ui.item("status_line")->property("text").toString(), "Saving\u2026");
    // Both buttons are tried while the save is running, and neither may start another. The connect
    // asked for at the start is still carried out once, so connects is 1 after finish and not 2.
    ui.click(ui.item("save_button"));
    ui.click(ui.item("connect_button"));
    EXPECT_EQ(saves, 1) << "no second save while one is on its way";
    finish("");
    EXPECT_EQ(connects, 1);

    ui.click(ui.item("connect_button"));
    finish("Could not save the connection settings. Please try again.");
    EXPECT_EQ(connects, 1) << "a failed save opens no session";
    // Clears the error left by the failed save, so that the last part can fail to connect for one
    // reason only, the changed selection.
    ui.window.set_connection_error("");

    ui.click(ui.item("connect_button"));
    // Only the selected id moves to 8, while the save that is running belongs to connection 7. It
    // then ends without an error, yet the waiting connect must not go to whichever connection is
    // selected now.
    ui.window.set_selected_server_id(8);
    finish("");
    EXPECT_EQ(connects, 1) << "a connect asked for another connection is dropped";
}

// Checks the pane shown in place of the form when no connection is selected. The text depends on
// the folder flag and, with nothing selected, on whether the server list is empty.
TEST_F(Inspector, EmptyStateVariants) {
    struct Case {
        int id;
        bool folder;
        bool servers;
        const char *icon, *title, *body;
        bool button;
    };
    const Case cases[] = {
        {-1, false, true, "monitor", "No connection selected",
         "Choose a server from the sidebar to view or edit its settings.", false},
        {-1, false, false, "monitor", "No servers yet",
         "Add your first server with \"New connection\" in the sidebar to get started.", false},
        {3, true, false, "folder-open", "Projects",
         "New connections and folders will be created inside this folder.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ui.window.set_servers(c.servers ? std::vector<ServerNode>{ServerNode{}} : std::vector<ServerNode>{});
        // The name "Projects" is passed in all cases, although only the folder case may show it.
        // For the other two this checks that a name left over from an earlier selection does not
        // reach the title.
        select(c.id, "Projects", c.folder);
        EXPECT_FALSE(ui.item("form_slot")->property("active").toBool());
        EXPECT_EQ(ui.item("tile_icon")->property("name").toString(), c.icon);
        EXPECT_EQ(colour_of(ui.item("tile_icon")), c.folder ? QColor("#0a84ff") : QColor("#707077"));
        // A folder's title is user text and is expected in the form shown_name gives it, while the
        // fixed titles are compared as they are.
        EXPECT_EQ(ui.text_of("title", ui.item("empty_slot")), c.folder ? shown_name(c.title) : c.title);
        EXPECT_EQ(ui.text_of("body", ui.item("empty_slot")), c.body);
        EXPECT_EQ(ui.item("button_row")->property("active").toBool(), c.button);
    }
    // A folder name that an older copy stored with a right-to-left override shows in its stored order.
    ui.window.set_selected_server_name(QString::fromUtf8("\u202Egnp.exe bidi"));
    ui.settle();
    EXPECT_EQ(ui.text_of("title", ui.item("empty_slot")), shown_name("gnp.exe bidi"));

    // After deselecting, the window has neither an id nor a folder flag. The last case of the loop
    // left the server list empty, hence the title "No servers yet" and not "No connection
    // selected".
    ui.click(ui.item("deselect_button"));
    EXPECT_EQ(ui.window.get_selected_server_id(), -1);
    EXPECT_FALSE(ui.window.get_selected_is_folder());
    EXPECT_EQ(ui.text_of("title", ui.item("empty_slot")), "No servers yet");
    EXPECT_FALSE(ui.item("button_row")->property("active").toBool());
}

// Checks texts that the form computes from stored values, including values that the select lists
// would not offer, since a stored setting may hold something unexpected.
TEST_F(Inspector, DerivedTexts) {
    auto &w = ui.window;
    // Only the exact names "Poor", "Medium" and "Good" have descriptions of their own. Anything
    // else, such as "poor" in lower case or an empty string, gets the text for "Best".
    const std::pair<const char *, const char *> qualities[] = {
        {"Poor", "Fastest — effects off, 16-bit colour"},
        {"Medium", "Balanced — full resolution, effects off"},
        {"Good", "Sharp — font smoothing enabled"},
        {"Best", "Full fidelity — all effects on, most bandwidth"},
        {"poor", "Full fidelity — all effects on, most bandwidth"},
        {"", "Full fidelity — all effects on, most bandwidth"},
    };
    for (auto [quality, description] : qualities) {
        w.set_server_quality(quality);
        ui.settle();
        EXPECT_EQ(ui.text_of("quality_description"), description) << quality;
    }

    // The placeholder turns into an e-mail form for exactly "AAD". Neither lower case nor a
    // leading blank matches, the same strict comparison that decides in the validation test
    // whether a username is needed.
    const std::pair<const char *, bool> protocols[] = {
        {"Auto", false}, {"AAD", true}, {"aad", false}, {" AAD", false}};
    for (auto [protocol, email] : protocols) {
        w.set_server_security_protocol(protocol);
        ui.settle();
        const QString placeholder = ui.item("username_field")->property("placeholder").toString();
        EXPECT_EQ(placeholder.contains('@'), email) << protocol;
        if (!email) EXPECT_EQ(placeholder, "admin");
    }

    struct Share {
        const char *path, *label, *description;
    };
    // With no path the description is a general hint, and the label "docs" is ignored. With a path
    // the label goes into the share name as it is, so an empty label leaves nothing after the last
    // backslash.
    const Share shares[] = {
        {"", "docs", "Redirect a local folder to \\\\tsclient\\Shared"},
        {"/home/u/Work", "Shared", "\\\\tsclient\\Shared — /home/u/Work"},
        {"/srv/x", "", "\\\\tsclient\\ — /srv/x"},
    };
    for (const Share &s : shares) {
        w.set_server_drive_path(s.path);
        w.set_server_drive_label(s.label);
        ui.settle();
        EXPECT_EQ(ui.text_of("description", ui.item("share_row")), QString::fromUtf8(s.description))
            << s.path;
    }

    w.set_server_enable_drive(false);
    ui.settle();
    EXPECT_FALSE(ui.find("folder_button")) << "the panel exists only while sharing is on";
    w.set_server_enable_drive(true);
    // An empty path counts as no folder chosen and a single blank counts as chosen, so the path is
    // not trimmed. The two button texts tell the cases apart.
    w.set_server_drive_path("");
    ui.settle();
    EXPECT_EQ(ui.text_of("label", ui.item("folder_button")), "Select Folder...");
    w.set_server_drive_path(" ");
    ui.settle();
    EXPECT_EQ(ui.text_of("label", ui.item("folder_button")), "Change...");
    EXPECT_EQ(ui.text_of("access_notice"), "Protected: remote session cannot modify or delete local files");
    // Switching read-only off changes the wording and also the colour of the notice, so the
    // permission to modify local files stands out.
    w.set_server_drive_read_only(false);
    ui.settle();
    EXPECT_EQ(ui.text_of("access_notice"),
              "Notice: remote session can create, modify, and delete files in this folder");
    EXPECT_EQ(colour_of(ui.item("access_notice")), QColor("#b26a00"));

    // -2 is neither the selected id 7 nor the -1 used for no selection, so the check can tell a
    // missing call from a call with the wrong id.
    int browsed = -2;
    w.on_browse_folder([&](int id) { browsed = id; });
    ui.click(ui.item("folder_button"));
    EXPECT_EQ(browsed, 7);

    w.set_server_ip("");
    w.set_server_port("");
    w.set_server_password_storage("");
    ui.settle();
    // The expected text comes from shown_address itself, so this checks that the form passes its
    // empty values through that function, without fixing the wording here.
    EXPECT_EQ(ui.text_of("address_text"), shown_address("", "", ""));
    EXPECT_FALSE(ui.item("storage_note")->property("active").toBool());
    w.set_server_password_storage("Not Saved");
    ui.settle();
    EXPECT_EQ(ui.text_of("storage_text"), "Not Saved");
}

TEST_F(Inspector, MaskedPasswordExposesNoAccessibleValue) {
    ui.window.set_server_password("hunter2");
    ui.settle();
    auto *field = ui.item("password_field");
    auto *input = ui.item("fi", field);
    EXPECT_EQ(input->property("echoMode").toInt(), 2) << "TextInput.Password";
    QAccessibleInterface *stand_in =
        QAccessible::queryAccessibleInterface(ui.item("password_stand_in", field));
    ASSERT_TRUE(stand_in);
    EXPECT_TRUE(stand_in->state().passwordEdit);
    EXPECT_FALSE(stand_in->text(QAccessible::Value).contains("hunter2"));
}

}  // namespace

namespace {

// Renders the filled form in both themes and with the resolution list open. The pictures go to
// $QUINTARIS_SCREENSHOT_DIR when it is set, for a person to look at.
TEST_F(Inspector, RendersInBothThemesWithAListOpen) {
    auto &w = ui.window;
    ui.quick()->resize(1000, 1100);
    w.set_server_ip("10.20.0.15");
    w.set_server_username("alice");
    w.set_server_password("secret");
    w.set_server_password_storage("Saved in OS Keyring & Local Fallback");
    w.set_server_enable_drive(true);
    w.set_server_drive_path("/home/alice/Projects");
    w.set_server_drive_label("Projects");
    const QByteArray dir = qgetenv("QUINTARIS_SCREENSHOT_DIR");
    for (bool dark : {false, true}) {
        w.theme()->set_is_dark_value(dark);
        ui.settle(200);
        // Colours expected to differ between the themes are chosen by the dark flag. The connect
        // button's icon is checked against white in both, because that button keeps its blue fill.
        const QColor ink(dark ? "#f5f5f7" : "#1d1d1f");
        EXPECT_EQ(colour_of(ui.item("header")), QColor(dark ? "#222224" : "#f3f3f5"));
        EXPECT_EQ(colour_of(inspector()), QColor(dark ? "#161618" : "#ffffff"));
        EXPECT_EQ(colour_of(ui.item("root", ui.item("save_button"))), QColor(dark ? "#1f1f22" : "#ffffff"));
        EXPECT_EQ(colour_of(ui.item("label", ui.item("save_button"))), ink);
        EXPECT_EQ(
            colour_of(ui.item("icon_slot", ui.item("save_button"))->property("item").value<QObject *>()),
            ink);
        EXPECT_EQ(
            colour_of(ui.item("icon_slot", ui.item("connect_button"))->property("item").value<QObject *>()),
            QColor("#ffffff"));
        ui.click(ui.item("resolution_select"));
        ui.settle(200);
        // The list is open in the first pass, and Escape closes it before the second. Each theme
        // therefore gives two pictures, and the list is closed again when the next theme begins.
        for (bool open : {true, false}) {
            if (!open) ui.key(Qt::Key_Escape);
            ui.settle(200);
            const QImage image = ui.grab();
            const QPoint connect = ui.centre_of(ui.item("connect_button"));
            // The sample lies 40 px to the right of the button's centre, where the expected colour
            // is the fill and not the label or icon. It must stay the same while the list is open,
            // so the open list may not dim the form behind it.
            EXPECT_EQ(QColor(image.pixel(connect.x() + 40, connect.y())), QColor("#0a84ff"));
            if (!dir.isEmpty())
                image.save(QString("%1/inspector-%2%3.png")
                               .arg(QString::fromLocal8Bit(dir), dark ? "dark" : "light",
                                    open ? "-resolution-open" : ""));
        }
    }
    // Runs after the loop, so the theme is still dark and the tile is expected in a dark theme
    // colour. The sample is taken 25 px left of the centre to miss the icon in the middle.
    select(3, "Projects", true);
    ui.settle(200);
    const QImage folder = ui.grab();
    const QPoint tile = ui.centre_of(ui.item("tile"));
    EXPECT_EQ(QColor(folder.pixel(tile.x() - 25, tile.y())), QColor("#222224"));
    if (!dir.isEmpty()) folder.save(QString("%1/inspector-dark-folder.png").arg(QString::fromLocal8Bit(dir)));
}

// The folder chooser over the loaded UI: titled, opened where asked with the keyboard in its
// path field, and its answer (a listed folder, a typed path, or nothing) reaches the caller once.
TEST(DialogFolderPicker, OpensWhereAskedTakesATypedPathAndReportsTheChoiceOrACancel) {
    UiHarness ui;
    ui.window.theme()->set_is_dark(true);
    peers::TempDir dir;
    // The name with a blank and a hash sign checks that paths come through unchanged: in a URL an
    // unescaped # starts the fragment and would cut the name off.
    for (const char *name : {"alpha", "beta", "with space #1"})
        std::filesystem::create_directories(dir.path() / name);
    std::filesystem::create_directories(dir.path() / "beta" / "inner");
    auto picker = app::make_dialog_folder_picker();
    // act receives the open chooser and has to end it in some way. expected is the folder the
    // caller should get, with an empty optional standing for Cancel or Escape.
    struct Case {
        const char *what;
        std::function<void(QQuickItem *)> act;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"the shown folder",
         [&](QQuickItem *chooser) {
             ui.screenshot("folder-chooser-dark.png");
             ui.click(ui.find("chooser_choose", chooser));
         },
         dir.path()},
        {"a listed folder, then up and into another",
         [&](QQuickItem *chooser) {
             auto rows = ui.find_all("chooser_row", chooser);
             // An ASSERT inside this closure leaves only the closure, not the test. The loop then
             // goes on to its own checks, so one failure here may be followed by others for the
             // same case.
             ASSERT_EQ(rows.size(), 3);  // alpha, beta, "with space #1"
             ui.click(rows[1]);
             ui.settle(200);
             ASSERT_EQ(ui.find_all("chooser_row", chooser).size(), 1) << "inside beta";
             ui.click(ui.find("chooser_up", chooser));
             ui.settle(200);
             // The rows are looked up again after every change of folder, since the list is filled
             // anew and the earlier pointers no longer stand for what is shown. Index 2 is the
             // third entry in name order, "with space #1".
             ui.click(ui.find_all("chooser_row", chooser)[2]);
             ui.click(ui.find("chooser_choose", chooser));
         },
         dir.path() / "with space #1"},
        {"a typed path, gone to with Return",
         [&](QQuickItem *chooser) {
             // The field already holds the opened folder's path, and typing replaces it, so no
             // clearing is needed. Return goes to the typed folder and keeps the chooser open.
             ui.type((dir.path() / "beta").string().c_str());
             ui.key(Qt::Key_Return);
             ui.settle(200);
             EXPECT_EQ(ui.find_all("chooser_row", chooser).size(), 1) << "the typed folder is shown";
             // End puts the cursor behind the path so that "/inner" is appended instead of
             // replacing it. Choose then takes the text in the field, although Return was not
             // pressed for this last part.
             ui.key(Qt::Key_End);
             ui.type("/inner");
             ui.click(ui.find("chooser_choose", chooser));
         },
         dir.path() / "beta" / "inner"},
        {"a relative path",
         [&](QQuickItem *chooser) {
             // A relative path is resolved against the folder the chooser shows, so "alpha" gives
             // the alpha folder below the temporary one, and not one below the working directory
             // of the process.
             ui.type("alpha");
             ui.click(ui.find("chooser_choose", chooser));
         },
         dir.path() / "alpha"},
        {"Cancel", [&](QQuickItem *chooser) { ui.click(ui.find("chooser_cancel", chooser)); }, std::nullopt},
        {"Escape", [&](QQuickItem *) { ui.key(Qt::Key_Escape); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int answers = 0;
        std::optional<std::filesystem::path> chosen;
        // One picker serves all the cases, so a chooser has to leave nothing behind that disturbs
        // the next. The callback writes to variables of this loop pass, which means the answer
        // must arrive before the pass ends; the count also catches a second answer.
        picker->choose(ui.window, "Pick one", dir.path(), [&](std::optional<std::filesystem::path> folder) {
            ++answers;
            chosen = std::move(folder);
        });
        ui.settle(200);
        QQuickItem *chooser = ui.find("chooser-fs");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(ui.find("chooser_title", chooser)->property("text").toString(), "Pick one");
        QQuickItem *path = ui.find("pi", ui.find("chooser_path", chooser));
        EXPECT_EQ(path->property("text").toString(), QString::fromStdString(dir.path().string()));
        EXPECT_TRUE(path->hasActiveFocus()) << "typing goes to the path at once";
        c.act(chooser);
        ui.settle(100);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(ui.find("chooser-fs"), nullptr) << "the chooser is gone";
    }
}

}  // namespace

namespace {

TEST(InspectorLayout, FooterStaysFixedAndTheFormScrollsOnlyWhenTaller) {
    UiHarness ui;
    auto *host = ui.create(R"(
        ServerInspector { objectName: "inspector"; width: 800; height: 600; selected_server_id: 1; selected_server_name: "Lab" })");
    auto *scroller = ui.find("scroller", host);
    auto *footer = ui.find("footer", host);
    auto *header = ui.find("header", host);
    auto *connection = ui.find("connection_section", host);
    ASSERT_TRUE(scroller && footer && header && connection);
    // The footer takes 60 of the 600 px, which leaves 540 for the scrolling part. The header keeps
    // 28 px on each side, so its width is 800 - 56 = 744, and the first section begins at 126, 22
    // px below the header's lower edge at 24 + 80.
    EXPECT_EQ(scroller->size(), QSizeF(800, 540));
    EXPECT_EQ(footer->y(), 540);
    EXPECT_EQ(footer->height(), 60);
    EXPECT_EQ(header->mapToItem(scroller, QPointF(0, 0)), QPointF(28, 24));
    EXPECT_EQ(header->width(), 744);
    EXPECT_EQ(header->height(), 80);
    auto *pill = ui.find("status_pill", header);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->mapToItem(header, QPointF(pill->width(), 0)), QPointF(744 - 18, 28))
        << "the pill ends 18 inside the card, centred in its 44 px row";
    EXPECT_GT(pill->width(), 34);
    EXPECT_EQ(connection->mapToItem(scroller, QPointF(0, 0)).y(), 126);
    EXPECT_TRUE(ui.find("vertical_bar", host)->isVisible()) << "the form is taller than 540";
    EXPECT_FALSE(ui.find("horizontal_bar", host)->isVisible());

    // The shared-folder panel adds to the form's height.
    const qreal before = scroller->property("contentHeight").toReal();
    // This inspector was created on its own, without the window's data, so its inputs are set
    // directly as properties. The content must grow by more than 40 px, which shows that the panel
    // takes up room in the form and does not lie on top of it.
    host->setProperty("server_enable_drive", true);
    ui.settle();
    EXPECT_GT(scroller->property("contentHeight").toReal(), before + 40);

    // The extra height makes room for the whole form and the small width takes the room away
    // sideways, so the two bars swap. The footer moves with the pane's height: 1400 - 60 = 1340.
    host->setProperty("height", 1400);
    host->setProperty("width", 300);
    ui.settle();
    EXPECT_FALSE(ui.find("vertical_bar", host)->isVisible());
    EXPECT_TRUE(ui.find("horizontal_bar", host)->isVisible()) << "narrower than the form's minimum width";
    EXPECT_EQ(ui.find("footer", host)->y(), 1340);
}

}  // namespace

namespace {

// A long name: every inspector's header cuts it and keeps the pane's width, so every control stays
// on the pane.
TEST(InspectorLayout, ALongNameIsElidedInEveryHeaderAndTheFormKeepsThePanesWidth) {
    // The base text is 70 characters long with its trailing blank; repeated and cut, it gives
    // exactly 80.
    const QString name = QString("Production database replica in the second datacentre, rack 14, unit 7 ")
                             .repeated(2)
                             .left(80);
    UiHarness ui;
    for (const char *inspector : {"ServerInspector", "SshInspector", "VncInspector"}) {
        SCOPED_TRACE(inspector);
        auto *host = ui.create(QString(R"(
            %1 { width: 560; height: 640; selected_server_id: 1; selected_server_name: "%2"
                 server_ip: "10.0.0.1"; server_port: "3389" })")
                                   .arg(inspector, name)
                                   .toUtf8());
        ASSERT_TRUE(host);
        ui.settle(50);
        auto *scroller = ui.find("scroller", host);
        auto *header = ui.find("header", host);
        auto *title = ui.find("name_text", header);
        auto *port = ui.find("port_field", host);
        ASSERT_TRUE(scroller && header && title && port);
        // The text property must still hold the whole name, with truncated reporting the cut. The
        // shortening is therefore done while drawing and the name itself is not shortened.
        EXPECT_EQ(title->property("text").toString(),
                  QString::fromStdString(common::shown_left_to_right(name.toStdString())))
            << "the whole name, laid out from the left";
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_LE(title->mapToItem(header, QPointF(title->width(), 0)).x(), header->width() - 18);
        // The status pill is optional here, so an inspector without one skips this check. Where it
        // exists, the name has to end before it begins.
        if (auto *pill = ui.find("status_pill", header))
            EXPECT_GE(pill->mapToItem(header, QPointF()).x(),
                      title->mapToItem(header, QPointF(title->width(), 0)).x());
        // A content width equal to the pane's 560 means that the long name did not widen the form.
        // Otherwise a horizontal bar would appear and the port field, which must end at 532 or
        // before, would move off the pane.
        EXPECT_EQ(scroller->property("contentWidth").toReal(), 560);
        EXPECT_NEAR(header->width(), 560 - 56, 1) << "the layouts give whole pixels";
        EXPECT_FALSE(ui.find("horizontal_bar", host)->isVisible());
        EXPECT_LE(port->mapToItem(scroller, QPointF(port->width(), 0)).x(), 560 - 28)
            << "the Port field is on the pane";
        host->setVisible(false);
    }
}

// The RDP form at the window's first size, for a connection whose name is longer than its header
// has room for: every control stands where it stands for a short name, on the window, and a click
// on the Port field types into it.
TEST(InspectorLayout, ALongRdpNameMovesNoControlAtTheFirstWindowSize) {
    UiHarness ui;
    // The other tests resize the window or set sizes themselves; this one relies on the size the
    // window starts with, so a changed default has to be noticed before any position is compared.
    ASSERT_EQ(ui.quick()->size(), QSize(1000, 700));
    ui.window.set_servers({ServerNode{}});
    ui.window.set_selected_server_id(7);
    ui.window.set_server_details_id(7);
    const QString long_name = QString("Finance department terminal server, 2nd floor A");
    ASSERT_EQ(long_name.size(), 47);
    const char *controls[] = {"status_pill", "address_field", "port_field", "password_field",
                              "connect_button"};
    // Returns the scene rectangles in the order of controls and stops early if an item is missing.
    // The size checks after each call turn that into a clear failure before any element is read by
    // index.
    const auto places = [&] {
        std::vector<QRectF> rects;
        for (const char *name : controls) {
            QQuickItem *item = ui.item(name);
            if (!item) return rects;
            rects.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        }
        return rects;
    };
    ui.window.set_selected_server_name("Lab");
    ui.settle(50);
    const std::vector<QRectF> short_places = places();
    ASSERT_EQ(short_places.size(), std::size(controls));
    for (std::size_t i = 0; i < short_places.size(); ++i)
        EXPECT_TRUE(QRectF(0, 0, 1000, 700).contains(short_places[i])) << controls[i];

    ui.window.set_selected_server_name(long_name);
    ui.settle(50);
    EXPECT_TRUE(ui.item("name_text")->property("truncated").toBool());
    EXPECT_FALSE(ui.item("horizontal_bar")->isVisible());
    const std::vector<QRectF> long_places = places();
    ASSERT_EQ(long_places.size(), std::size(controls));
    for (std::size_t i = 0; i < long_places.size(); ++i)
        EXPECT_EQ(long_places[i], short_places[i]) << controls[i];

    ui.window.set_server_ip("10.0.0.5");
    // Index 2 is the port field in controls. The click goes to the place recorded with the short
    // name, not to wherever the item is now, so it only works if the field really stayed there
    // with the long name.
    const QPoint port_at = short_places[2].center().toPoint();
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, port_at);
    ui.settle();
    QTest::keyClick(ui.quick(), Qt::Key_End);
    // End and four backspaces remove the default "3389" before the new port is typed. The address
    // is compared as well, because keys that landed in the wrong field would change it.
    for (int i = 0; i < 4; ++i) QTest::keyClick(ui.quick(), Qt::Key_Backspace);
    ui.type("3390");
    EXPECT_EQ(ui.window.get_server_port(), "3390");
    EXPECT_EQ(ui.window.get_server_ip(), "10.0.0.5");
}

}  // namespace
