// The VNC inspector over the whole UI with the VNC controller and a real store: validation, the
// footer's enable rules, the security notes, the policy locks and the two-way form links.
#include <gtest/gtest.h>

#include "app/sessions/vnc/entries.h"
#include "app/sessions/vnc/port.h"
#include "app/sessions/vnc/session.h"
#include "peers/process.h"
#include "ui_harness.h"

namespace {

// Holds what one footer callback received. Each call overwrites args while calls keeps adding up,
// so after several clicks args shows only the last one.
struct Raised {
    int calls = 0;
    QVariantList args;
};

class VncInspector : public ::testing::Test {
protected:
    // The home directory is redirected before the database opens, and wire runs before the two
    // handlers are registered, because the recorders have to take the place of the ones it
    // installs. Every test then starts from one selected VNC entry with id 4.
    void SetUp() override {
        peers::use_home(dir_.path() / "home");
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        app::sessions::vnc::wire(ui.window, store_);
        // Builds a handler that keeps a reference to its Raised, so saved_ and connected_ go on
        // filling after SetUp has returned. The order of values in args is the callback's
        // parameter order, which the policy lock test compares position by position.
        auto record = [](Raised &into) {
            return [&into](int id, const QString &host, const QString &port, const QString &user,
                           const QString &password, const QString &mode, bool view_only, bool shared,
                           const QString &depth, bool clipboard) {
                ++into.calls;
                into.args = {id, host, port, user, password, mode, view_only, shared, depth, clipboard};
            };
        };
        // Replaces the controller's handlers: what the buttons pass is what is looked at here.
        ui.window.on_save_vnc_details(record(saved_));
        ui.window.on_connect_vnc(record(connected_));
        ui.quick()->resize(1100, 1000);
        ui.window.set_selected_protocol("VNC");
        ui.window.set_selected_server_id(4);
        ui.window.set_server_details_id(4);
        ui.window.set_selected_server_name("Lab display");
        ui.window.set_server_ip("10.0.0.8");
        // Not 5900, which is what an empty port reads as, so an address showing 5901 must have
        // come from this value.
        ui.window.set_server_port("5901");
        ui.settle();
    }

    bool enabled(const char *button) { return ui.item(button)->property("is_enabled").toBool(); }
    // Replaces a field's text through its inner "fi" item. The name is looked up inside the given
    // field because several fields contain an item called "fi".
    void retype(const char *field, const QString &text) { ui.retype(ui.item("fi", ui.item(field)), text); }
    // Returns an empty string when there is no note, so a missing note can be compared like any
    // other text.
    QString note() {
        QQuickItem *note = ui.find("note");
        return note ? note->property("text").toString() : QString();
    }

    // Declared first and therefore destroyed last: the window and the store are gone before the
    // temporary directory under them.
    peers::TempDir dir_;
    UiHarness ui;
    db::Store store_;
    Raised saved_, connected_;
};

TEST_F(VncInspector, ValidationMessageAndTheFooterButtons) {
    struct Case {
        QString host, port;
        bool unencrypted_locked;
        QString mode;
        QString message;  // "" : the form is valid
        bool save, connect;
    };
    const QString host_msg = "Enter a host name or address to continue.";
    const QString port_msg = "Port must be a whole number between 1 and 65535.";
    const QString mode_msg = "Unencrypted VNC is disabled by policy. Select TLS.";
    // The host is checked before the port: an empty host with port "abc" shows the host message,
    // yet the bad port is what disables Save. With "5900" the same empty host can be saved but not
    // connected to. Ports are judged by their spelling as well as their value: "5900.0" and
    // "5.9e3" both equal 5900 and are refused, while "+5900" and surrounding spaces pass. 65535
    // and 65536 sit on either side of the upper limit.
    const Case cases[] = {
        {"", "abc", false, "TLS", host_msg, false, false},
        {"", "5900", false, "TLS", host_msg, true, false},
        {"h", "", false, "TLS", "", true, true},
        {"h", "65535", false, "TLS", "", true, true},
        {"h", "+5900", false, "TLS", "", true, true},
        {"h", "65536", false, "TLS", port_msg, false, false},
        {"h", "0", false, "TLS", port_msg, false, false},
        {"h", "59.5", false, "TLS", port_msg, false, false},
        {"h", "5.9e3", false, "TLS", port_msg, false, false},
        {"h", "5900.0", false, "TLS", port_msg, false, false},
        {"h", " 5901 ", false, "TLS", "", true, true},  // Connect trims it too
        {"h", "5900", true, "Standard", mode_msg, false, false},
        {"h", "5900", false, "Standard", "", true, true},
        {"h", "5900", true, "TLS", "", true, true},
    };
    // The cases share one window, so each sets all four inputs again and nothing is carried over
    // from the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE((c.host + " " + c.port + " " + c.mode).toStdString());
        retype("host_field", c.host);
        retype("port_field", c.port);
        ui.window.set_vnc_unencrypted_locked(c.unencrypted_locked);
        // The mode is picked by a click after the lock is set, so the locked Standard case also
        // shows that the segment can still be chosen under the policy; the message and the
        // disabled buttons are what stop it.
        ui.click(ui.item(c.mode == "TLS" ? "segment_0" : "segment_1", ui.item("security_mode")));
        ui.settle();
        // The window keeps the port exactly as typed: " 5901 " still has its spaces here although
        // it counts as valid.
        EXPECT_EQ(ui.window.get_server_port(), c.port);
        EXPECT_EQ(ui.text_of("status_line"),
                  c.message.isEmpty() ? "Changes apply on next connect" : c.message);
        EXPECT_EQ(enabled("save_button"), c.save);
        EXPECT_EQ(enabled("connect_button"), c.connect);
    }
    // The last case left a valid form (host "h", port 5900, TLS), so Connect is enabled at this
    // point.
    ui.click(ui.item("connect_button"));
    EXPECT_EQ(connected_.calls, 1);
    EXPECT_EQ(saved_.calls, 1) << "Connect stores the form first";
    // An invalid port disables both buttons, so the counts must stay at the 1 reached above.
    retype("port_field", "x");
    ui.click(ui.item("save_button"));
    ui.click(ui.item("connect_button"));
    EXPECT_EQ(saved_.calls, 1) << "a disabled button raises nothing";
    EXPECT_EQ(connected_.calls, 1);

    // While a load is on its way neither button sends the form of the entry shown before.
    retype("port_field", "5900");
    ui.window.set_server_details_loading(true);
    ui.settle();
    EXPECT_FALSE(enabled("save_button"));
    EXPECT_FALSE(enabled("connect_button"));
    ui.window.set_server_details_loading(false);
    ui.settle();
    EXPECT_TRUE(enabled("save_button"));
    EXPECT_TRUE(enabled("connect_button"));
}

TEST_F(VncInspector, TheFooterShowsASaveGreenAndARefusedSaveRed) {
    // The colour is only compared with this green: a case with green set to false asks that the
    // text has some other colour.
    const QColor green("#28c840");
    const struct {
        const char *feedback;
        bool green;
    } cases[] = {
        {app::sessions::vnc::SAVED_TEXT, true},
        {app::sessions::vnc::SAVE_FAILED_TEXT, false},
        {app::sessions::vnc::PORT_RULE_TEXT, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.feedback);
        ui.window.set_save_feedback(QString::fromUtf8(c.feedback));
        ui.settle();
        ASSERT_EQ(ui.text_of("status_line"), QString::fromUtf8(c.feedback));
        EXPECT_EQ(ui.item("status_line")->property("color").value<QColor>() == green, c.green);
    }
}

TEST_F(VncInspector, TheSecurityNoteFollowsModeLockAndTheme) {
    struct Case {
        QString mode;
        bool locked;
        bool dark;
        QString text;
        QString colour;
    };
    // The lock matters only for Standard, where it changes both text and colour; the TLS text is
    // the same locked or not. The theme picks the shade, for example #ff9f0a on dark and #ff9500
    // on light for the unlocked Standard warning. A mode that is neither of the two has no note.
    const Case cases[] = {
        {"TLS", false, true,
         "Encrypts the connection with TLS and verifies the server's certificate on first connect.",
         "#84848b"},
        {"TLS", true, false,
         "Encrypts the connection with TLS and verifies the server's certificate on first connect.",
         "#707077"},
        {"Standard", false, true,
         "Standard VNC does not encrypt your session. Use only on trusted local networks.", "#ff9f0a"},
        {"Standard", false, false,
         "Standard VNC does not encrypt your session. Use only on trusted local networks.", "#ff9500"},
        {"Standard", true, true, "Unencrypted VNC is blocked by your administrator's policy. Switch to TLS.",
         "#ff453a"},
        {"Standard", true, false, "Unencrypted VNC is blocked by your administrator's policy. Switch to TLS.",
         "#ff3b30"},
        {"Other", false, true, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.mode + (c.locked ? " locked" : "")).toStdString());
        ui.window.set_vnc_security_mode(c.mode);
        ui.window.set_vnc_unencrypted_locked(c.locked);
        ui.window.theme()->set_is_dark_value(c.dark);
        ui.settle();
        // Counting the notes catches two of them showing at once, which note() would not reveal.
        EXPECT_EQ(ui.find_all("note").size(), c.text.isEmpty() ? 0 : 1);
        EXPECT_EQ(note(), c.text);
        // Without a note find returns null, so the colour is read only for cases that expect one.
        if (!c.colour.isEmpty())
            EXPECT_EQ(ui.find("note")->property("color").value<QColor>(), QColor(c.colour));
    }
    // The loop ends on "Other", and the address line shows the mode name even though no note
    // belongs to it.
    EXPECT_EQ(ui.text_of("address_text"), shown_address("", "10.0.0.8", "5901") + " (Other)");
}

TEST_F(VncInspector, LocksHoldTheSwitchesAndReachBothButtonsInTheirForcedForm) {
    // Both stored values are the opposite of what the locks force, so a switch or argument that
    // ignored its lock would show the wrong value.
    ui.window.set_vnc_view_only(false);
    ui.window.set_vnc_enable_clipboard(true);
    ui.window.set_vnc_view_only_locked(true);
    ui.window.set_vnc_clipboard_locked(true);
    ui.settle();
    auto *view_only = ui.item("switch", ui.item("view_only_row"));
    auto *clipboard = ui.item("switch", ui.item("clipboard_row"));
    EXPECT_TRUE(view_only->property("checked").toBool());
    EXPECT_FALSE(clipboard->property("checked").toBool());
    EXPECT_EQ(ui.item("switch_column", ui.item("view_only_row"))->opacity(), 0.45);
    // Clicks on held switches must change nothing; the two getters below still return the values
    // set at the start.
    ui.click(view_only);
    ui.click(clipboard);
    EXPECT_FALSE(ui.window.get_vnc_view_only()) << "the stored choice stays";
    EXPECT_TRUE(ui.window.get_vnc_enable_clipboard());
    ui.click(ui.item("save_button"));
    ui.click(ui.item("connect_button"));
    ASSERT_EQ(saved_.calls, 2) << "Save, then Connect's own save";
    EXPECT_EQ(saved_.args, connected_.args) << "the same form state passes the same values";
    // View-only is passed as true and clipboard as false, although the window still stores false
    // and true. The forced values are applied to what is sent, not written back.
    EXPECT_EQ(saved_.args,
              (QVariantList{4, "10.0.0.8", "5901", "", "", "TLS", true, true, "TrueColor", false}));

    // Unlocked, a switch writes the window's value and follows it back.
    ui.window.set_vnc_view_only_locked(false);
    ui.window.set_vnc_clipboard_locked(false);
    ui.settle();
    // With the lock gone the switch returns to the stored false, which the lock had only covered.
    EXPECT_FALSE(view_only->property("checked").toBool());
    ui.click(view_only);
    EXPECT_TRUE(ui.window.get_vnc_view_only());
    ui.click(view_only);
    EXPECT_FALSE(ui.window.get_vnc_view_only());
}

TEST_F(VncInspector, EveryControlWritesThroughAndFollowsALaterControllerWrite) {
    auto &w = ui.window;
    retype("host_field", "vnc.example.org");
    retype("username_field", "ann");
    retype("password_field", "s3cret");
    ui.click(ui.item("segment_1", ui.item("security_mode")));
    ui.click(ui.item("segment_2", ui.item("color_depth")));
    // Both switches start on, so a single click turns each of them off.
    ui.click(ui.item("switch", ui.item("shared_row")));
    ui.click(ui.item("switch", ui.item("clipboard_row")));
    EXPECT_EQ(w.get_server_ip(), "vnc.example.org");
    EXPECT_EQ(w.get_server_username(), "ann");
    EXPECT_EQ(w.get_server_password(), "s3cret");
    EXPECT_EQ(w.get_vnc_security_mode(), "Standard");
    EXPECT_EQ(w.get_vnc_color_depth(), "LowColor");
    EXPECT_FALSE(w.get_vnc_shared_session());
    EXPECT_FALSE(w.get_vnc_enable_clipboard());
    EXPECT_EQ(ui.text_of("address_text"), shown_address("", "vnc.example.org", "5901") + " (Standard)");

    // These writes come after the user's edits on purpose: a control that lost its link to the
    // window through its own edit would go on showing the old value, such as "ann" instead of
    // "bo".
    w.set_server_ip("other");
    w.set_server_port("");
    w.set_server_username("bo");
    w.set_vnc_color_depth("HighColor");
    w.set_vnc_shared_session(true);
    ui.settle();
    EXPECT_EQ(ui.text_of("fi", ui.item("host_field")), "other");
    EXPECT_EQ(ui.text_of("fi", ui.item("username_field")), "bo");
    EXPECT_EQ(ui.item("color_depth")->property("value").toString(), "HighColor");
    EXPECT_TRUE(ui.item("switch", ui.item("shared_row"))->property("checked").toBool());
    EXPECT_EQ(ui.text_of("address_text"), shown_address("", "other", "5900") + " (Standard)")
        << "an empty port reads as 5900";

    // The password is masked and names itself without a value.
    auto *password = ui.item("fi", ui.item("password_field"));
    EXPECT_EQ(password->property("echoMode").toInt(), 2);
    EXPECT_TRUE(ui.find("password_stand_in", ui.item("password_field"))->isVisible());

    // No entry selected: no form.
    w.set_selected_server_id(-1);
    ui.settle();
    EXPECT_EQ(ui.find("host_field"), nullptr);
    // Read last, so that warnings raised while the form is taken down count too.
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

}  // namespace
