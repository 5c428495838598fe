// The SSH inspector in the loaded main window, driven through its controls against a MainWindow
// with no controller: what it shows, what it writes back, and what Save and Connect send.
#include <gtest/gtest.h>

#include <functional>

#include "ui_harness.h"

namespace {

// Reads the property by name through Qt's meta-object system, so a name the item doesn't have
// gives an invalid QColor, which equals no real colour: the comparison then fails instead of
// passing by accident. The item itself must not be null.
QColor colour_of(QObject *item, const char *property = "color") {
    return item->property(property).value<QColor>();
}

// One Save or Connect as the window's callback received it.
struct Sent {
    // The members stand in the order of the callback's arguments, because both the recorder and
    // the expected values in the tests fill them by position. Six of them are QString, so a
    // swapped pair would still compile and be reported as a wrong value only when a test compares
    // it.
    int id = 0;
    QString host, port, username, identity_file, jump_host, keepalive;
    bool forward_agent = false;
    friend bool operator==(const Sent &, const Sent &) = default;
};

// GoogleTest finds this overload by the type of its argument and uses it when a comparison of two
// Sent fails. The brackets keep an empty string or a leading space visible in the message.
void PrintTo(const Sent &s, std::ostream *out) {
    *out << s.id << " [" << s.host.toStdString() << "] [" << s.port.toStdString() << "] ["
         << s.username.toStdString() << "] [" << s.identity_file.toStdString() << "] ["
         << s.jump_host.toStdString() << "] [" << s.keepalive.toStdString() << "] " << s.forward_agent;
}

// The main window with an SSH connection selected, so the SSH inspector shows its form.
class SshInspector : public ::testing::Test {
protected:
    // With no controller to load an entry, the fixture itself sets what one would supply. The
    // selected id and the id of the loaded details are both 7, the id the tests later expect in
    // what is sent.
    void SetUp() override {
        ui.quick()->resize(1100, 1300);  // the whole form without scrolling
        ui.window.set_servers({ServerNode{}});
        ui.window.set_selected_protocol("SSH");
        ui.window.set_selected_server_id(7);
        ui.window.set_server_details_id(7);
        ui.window.set_selected_server_name("web-01");
        // Later tests build on this value: typing "0" after it gives "220", and typing "4" gives
        // "224".
        ui.window.set_server_port("22");
        ui.settle();
        // Save and Connect get separate vectors, so a click that raises the wrong callback shows
        // up as an entry in the wrong one.
        ui.window.on_save_ssh_details(recorder(saves));
        ui.window.on_connect_ssh(recorder(connects));
    }

    // Save and Connect share one callback signature, so one recorder serves both. The returned
    // closure holds a reference to the vector: a test may clear the vector between clicks and go
    // on recording into it.
    static std::function<void(int, const QString &, const QString &, const QString &, const QString &,
                              const QString &, const QString &, bool)>
    recorder(std::vector<Sent> &into) {
        return [&into](int id, const QString &host, const QString &port, const QString &user,
                       const QString &key, const QString &jump, const QString &keepalive, bool agent) {
            into.push_back({id, host, port, user, key, jump, keepalive, agent});
        };
    }

    // Gives nullptr both when the slot is absent and when the slot holds no item, which is how the
    // tests see that the panel is gone. Call it afresh after a change of selection, since the
    // panel may have been made anew and an older pointer no longer be valid.
    QQuickItem *inspector() {
        auto *slot = ui.find("view_SshInspector");
        return slot ? slot->property("item").value<QQuickItem *>() : nullptr;
    }
    // Clicks the inner input "fi" to give it the focus, then types. What is typed is added to the
    // text already there, not put in its place, so a test that wants exactly its own text must
    // start from an empty field.
    void edit_field(const char *field, const QString &typed) {
        ui.click(ui.item("fi", ui.item(field)));
        ui.type(typed);
    }
    // Flips the switch from whatever state it is in, so the result depends on what the test did
    // before.
    void toggle(const char *row) { ui.click(ui.item("switch", ui.item(row))); }
    // The item's top left corner in scene coordinates, so that items with different parents can be
    // compared by position.
    QPointF scene_of(QQuickItem *at) { return at->mapToScene(QPointF(0, 0)); }

    UiHarness ui;
    std::vector<Sent> saves, connects;
};

// Each row of the table sets all six inputs, so no row depends on the one before. Where several
// rules are broken the message is that of the first: the host comes before the port, the port
// before the keepalive and the user name, and the jump host last. The table doesn't fix an order
// between keepalive and user name, as no row breaks both.
TEST_F(SshInspector, ValidationGatesSaveAndConnectInTheOrderOfItsRules) {
    struct Case {
        // An empty message stands for a valid form. Save and connect are separate because an entry
        // without a host may be stored but not connected to. The user name comes last with a
        // default, so that rows which don't test it can leave it out.
        const char *host, *port, *keepalive;
        bool jump_on;
        const char *jump;
        const char *message;
        bool save, connect;
        const char *user = "";
    };
    // These are compared with the panel's text character by character, so a change of wording
    // there must be made here as well.
    const char *host_msg = "Enter a host name or address to continue.";
    const char *host_name_msg = "Host may use only letters, digits and . - _ : %, and may not begin with -.";
    const char *user_msg =
        "User name may use only letters, digits and $ - . \\ _; it may not begin with - or end with \\, and "
        "$ "
        "may not stand before a letter, digit, _, $ or -.";
    const char *port_msg = "Port must be a whole number between 1 and 65535.";
    const char *keepalive_msg = "Keepalive must be 0-3600 seconds.";
    const char *jump_msg =
        "Jump host must be [user@]host[:port] of letters, digits and . - _ (IPv6 in [ ]), or several "
        "separated "
        "by commas.";
    // An empty host alone still lets Save through, but with port "x" as well the same host message
    // shows and Save is off too: Save looks past the host to the other rules. Blanks around a user
    // name or a jump host pass, around a port they don't. "svc$" passes as a user name because
    // nothing follows the $, "svc$HOME" fails because a letter does, and a jump host takes no $ at
    // all. A bad jump host counts only while its switch is on.
    const Case cases[] = {
        {"", "22", "30", false, "", host_msg, true, false},
        {" ", "22", "30", false, "", host_name_msg, false, false},
        {"a;b", "22", "30", false, "", host_name_msg, false, false},
        {"-oProxyCommand=x", "22", "30", false, "", host_name_msg, false, false},
        {"fe80::1%eth0", "22", "30", false, "", "", true, true},
        {"h", "", "", false, "", "", true, true},
        {"h", "+22", "0", false, "", "", true, true},
        {"h", "65535", "3600", false, "", "", true, true},
        {"h", "0", "30", false, "", port_msg, false, false},
        {"h", "65536", "30", false, "", port_msg, false, false},
        {"h", "22.5", "30", false, "", port_msg, false, false},
        {"h", "abc", "30", false, "", port_msg, false, false},
        {"h", " 22", "30", false, "", port_msg, false, false},
        // The ssh command line reads these as no number (and would connect to 22).
        {"h", "22.0", "30", false, "", port_msg, false, false},
        {"h", "2.2e1", "30", false, "", port_msg, false, false},
        {"h", "22", "3601", false, "", keepalive_msg, false, false},
        {"h", "22", "-1", false, "", keepalive_msg, false, false},
        {"h", "22", "1.5", false, "", keepalive_msg, false, false},
        {"h", "22", "30s", false, "", keepalive_msg, false, false},
        {"", "x", "y", true, "-oProxyCommand=x", host_msg, false, false},
        {"h", "x", "y", true, "-oProxyCommand=x", port_msg, false, false},
        {"h", "22", "y", true, "-oProxyCommand=x", keepalive_msg, false, false},
        {"h", "22", "30", true, "-oProxyCommand=x", jump_msg, false, false},
        {"h", "22", "30", true, "bastion:0", jump_msg, false, false},
        {"h", "22", "30", true, "a@b c", jump_msg, false, false},
        {"h", "22", "30", false, "-oProxyCommand=x", "", true, true},
        {"h", "22", "30", true, "", "", true, true},
        {"h", "22", "30", true, " ops@bastion:2222, gw.example ", "", true, true},
        {"h", "22", "30", true, "root$IFS-v@127.0.0.1:41956", jump_msg, false, false},
        {"h", "22", "30", true, "first.last@[fd00::1]:2222", "", true, true},
        {"h", "22", "30", false, "", "", true, true, " first.last-x_y "},
        {"h", "22", "30", false, "", user_msg, false, false, "root$IFS-v"},
        {"h", "22", "30", false, "", "", true, true, "DOMAIN\\alice"},
        {"h", "22", "30", false, "", "", true, true, "svc$"},
        {"h", "22", "30", false, "", user_msg, false, false, "svc$HOME"},
        {"h", "22", "30", false, "", user_msg, false, false, "DOMAIN\\"},
        {"h", "22", "30", true, "svc$@bastion", jump_msg, false, false, "svc$"},
        {"h", "x", "30", false, "", port_msg, false, false, "a b"},
        {"h", "22", "30", true, "a,,b", user_msg, false, false, "-l"},
    };
    auto &w = ui.window;
    // Looked up once and used to the end of the test: the selection doesn't change here, so the
    // panel and its status line stay the same objects.
    auto *status = ui.item("status_line");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + "|" + c.port + "|" + c.keepalive + "|" + c.jump + "|" + c.user);
        // The values are written to the window instead of typed, so a row can hold any text
        // whatever the fields would accept from the keyboard. The bindings need the settle below
        // before the panel's answer may be read.
        w.set_server_ip(c.host);
        w.set_server_username(c.user);
        w.set_server_port(c.port);
        w.set_ssh_keepalive(c.keepalive);
        w.set_ssh_use_jump_host(c.jump_on);
        w.set_ssh_jump_host(c.jump);
        ui.settle();
        EXPECT_EQ(inspector()->property("validation_message").toString(), c.message);
        // The expected line and its colour follow from the message alone: with none, the neutral
        // hint in grey, otherwise the message in red.
        const bool valid = QString(c.message).isEmpty();
        EXPECT_EQ(status->property("text").toString(), valid ? "Changes apply on next connect" : c.message);
        EXPECT_EQ(colour_of(status), valid ? QColor("#707077") : QColor("#ff3b30"));
        // A disabled button is dimmed and shows the forbidden cursor. The cursor belongs to the
        // button's inner "ta", the opacity to the button itself, so both items are checked.
        for (auto [button, enabled] : {std::pair{"save_button", c.save}, {"connect_button", c.connect}}) {
            EXPECT_EQ(ui.item(button)->opacity(), enabled ? 1.0 : 0.45) << button;
            EXPECT_EQ(ui.item("ta", ui.item(button))->cursor().shape(),
                      enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor)
                << button;
        }
        // Emptied for each row, so that the sizes below count only this row's clicks. Both buttons
        // are clicked even where they should be off, since looking disabled doesn't prove that a
        // click sends nothing.
        saves.clear();
        connects.clear();
        ui.click(ui.item("save_button"));
        ui.click(ui.item("connect_button"));
        EXPECT_EQ(saves.size(), c.save ? 1u : 0u);
        EXPECT_EQ(connects.size(), c.connect ? 1u : 0u) << "connect raises only connect";
        if (c.save) EXPECT_EQ(saves[0].host, c.host) << "sent as typed";
    }

    // Feedback wins over an invalid form, in green; once cleared the rule is back at once.
    w.set_server_username("");
    // The last row left the jump host on with "a,,b" and the user name "-l". With both out of the
    // way, the empty host set next is the only rule broken.
    w.set_ssh_use_jump_host(false);
    w.set_server_ip("");
    w.set_save_feedback("Saved ✓");
    ui.settle();
    EXPECT_EQ(status->property("text").toString(), "Saved ✓");
    EXPECT_EQ(colour_of(status), QColor("#28c840"));
    // The feedback takes over the status line only; the missing host still keeps Connect off.
    EXPECT_EQ(ui.item("connect_button")->opacity(), 0.45);
    w.set_save_feedback("");
    // The dark theme has a red of its own, so the same message is expected in another colour than
    // in the table above.
    w.theme()->set_is_dark_value(true);
    ui.settle();
    EXPECT_EQ(status->property("text").toString(), host_msg);
    EXPECT_EQ(colour_of(status), QColor("#ff453a"));

    // While a load is on its way neither button sends the form of the entry shown before.
    w.set_server_ip("db1");
    // With the host "db1" the form breaks no rule, so this flag alone is what stops the two
    // clicks. The check after it is cleared confirms that: Connect is at full opacity again with
    // nothing else changed.
    w.set_server_details_loading(true);
    ui.settle();
    saves.clear();
    connects.clear();
    ui.click(ui.item("save_button"));
    ui.click(ui.item("connect_button"));
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(connects.empty());
    w.set_server_details_loading(false);
    ui.settle();
    EXPECT_EQ(ui.item("connect_button")->opacity(), 1.0);
}

// Drives the form by clicks and keys from end to end, then compares the whole record that reaches
// the callback, so a field sent in another's place is caught too.
TEST_F(SshInspector, SaveAndConnectSendTheFormAsTypedWithUnusedOptionsEmpty) {
    auto &w = ui.window;
    edit_field("host_field", "db1");
    edit_field("username_field", "alice");
    edit_field("port_field", "0");  // "220"
    // The keepalive starts at "30", so typing "15" without clearing it first would give "3015",
    // which is within the limit and would be sent without complaint.
    w.set_ssh_keepalive("");
    ui.settle();
    edit_field("keepalive_field", "15");
    // The switch has to come before the typing: the key file field exists only while its switch is
    // on. The same goes for the jump host below.
    toggle("custom_key_row");
    edit_field("key_file_field", "/k/id");
    toggle("jump_host_row");
    edit_field("jump_host_field", "ops@gw");
    ui.click(ui.item("save_button"));
    // Stops the test here if nothing was recorded, as the next line reads the first element.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], (Sent{7, "db1", "220", "alice", "/k/id", "ops@gw", "15", false}));

    // Switched off, the key file and the jump host are kept but not sent.
    toggle("custom_key_row");
    toggle("jump_host_row");
    toggle("agent_row");
    ui.click(ui.item("connect_button"));
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], (Sent{7, "db1", "220", "alice", "", "", "15", true}));
    EXPECT_EQ(w.get_ssh_identity_file(), "/k/id");
    // The field is taken out of the panel, not just left empty, while the window keeps its path.
    EXPECT_FALSE(ui.find("key_file_field"));

    toggle("custom_key_row");
    EXPECT_EQ(ui.text_of("fi", ui.item("key_file_field")), "/k/id") << "the earlier path is back";
    ui.click(ui.item("save_button"));
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].identity_file, "/k/id");
    EXPECT_TRUE(saves[1].forward_agent);

    // Return in a field neither saves nor connects.
    ui.click(ui.item("fi", ui.item("host_field")));
    ui.key(Qt::Key_Return);
    // Two saves and one connect were recorded above; the Return key must not add a fourth.
    EXPECT_EQ(saves.size() + connects.size(), 3u);
}

// Checks each control in both directions, in this order: the user's edit must reach the window,
// then a later write to the window must reach the control. A control that lost its binding to the
// window when it was edited would pass the first half and go on showing the old edit in the
// second.
TEST_F(SshInspector, EveryControlWritesThroughAndFollowsALaterControllerWrite) {
    auto &w = ui.window;
    // Both switches start on, so the key file and jump host fields exist to be edited, and the
    // toggles in the last two rows are expected to turn them off.
    w.set_ssh_use_custom_key(true);
    w.set_ssh_use_jump_host(true);
    ui.settle();
    // Returns a function that looks the field up when it is called, not when the table is built,
    // so it reads the text as it is after the controller's write.
    auto field_text = [this](const char *field) {
        return [this, field] { return ui.item("fi", ui.item(field))->property("text"); };
    };
    auto switch_state = [this](const char *row) {
        return [this, row] { return ui.item("switch", ui.item(row))->property("checked"); };
    };
    // The steps run in the order of the members: edit, compare stored with after_edit,
    // controller_write, compare shown with after_write.
    struct Case {
        const char *what;
        std::function<void()> edit;
        std::function<QVariant()> stored;
        QVariant after_edit;
        std::function<void()> controller_write;
        std::function<QVariant()> shown;
        QVariant after_write;
    };
    // The edits add to what is there: port "22" and "4" make "224", keepalive "30" and "5" make
    // "305", while the other fields start empty. The rows share one window, so the two switches
    // that hide fields come after the rows that type into those fields, and each is written back
    // to on.
    const Case cases[] = {
        {"host", [&] { edit_field("host_field", "ab"); }, [&] { return QVariant(w.get_server_ip()); }, "ab",
         [&] { w.set_server_ip("10.1.1.1"); }, field_text("host_field"), "10.1.1.1"},
        {"port", [&] { edit_field("port_field", "4"); }, [&] { return QVariant(w.get_server_port()); }, "224",
         [&] { w.set_server_port("2222"); }, field_text("port_field"), "2222"},
        {"username", [&] { edit_field("username_field", "bo"); },
         [&] { return QVariant(w.get_server_username()); }, "bo", [&] { w.set_server_username("carol"); },
         field_text("username_field"), "carol"},
        {"key file", [&] { edit_field("key_file_field", "/k"); },
         [&] { return QVariant(w.get_ssh_identity_file()); }, "/k",
         [&] { w.set_ssh_identity_file("/picked"); }, field_text("key_file_field"), "/picked"},
        {"jump host", [&] { edit_field("jump_host_field", "gw"); },
         [&] { return QVariant(w.get_ssh_jump_host()); }, "gw", [&] { w.set_ssh_jump_host("b@c"); },
         field_text("jump_host_field"), "b@c"},
        {"keepalive", [&] { edit_field("keepalive_field", "5"); },
         [&] { return QVariant(w.get_ssh_keepalive()); }, "305", [&] { w.set_ssh_keepalive("60"); },
         field_text("keepalive_field"), "60"},
        {"agent", [&] { toggle("agent_row"); }, [&] { return QVariant(w.get_ssh_forward_agent()); }, true,
         [&] { w.set_ssh_forward_agent(false); }, switch_state("agent_row"), false},
        {"jump switch", [&] { toggle("jump_host_row"); }, [&] { return QVariant(w.get_ssh_use_jump_host()); },
         false, [&] { w.set_ssh_use_jump_host(true); }, switch_state("jump_host_row"), true},
        {"key switch", [&] { toggle("custom_key_row"); },
         [&] { return QVariant(w.get_ssh_use_custom_key()); }, false, [&] { w.set_ssh_use_custom_key(true); },
         switch_state("custom_key_row"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(c.stored(), c.after_edit);
        c.controller_write();
        ui.settle();
        EXPECT_EQ(c.shown(), c.after_write);
    }
}

// Positions are measured with both switches off, then on, then off again. Every item in the form
// column is followed by a gap of 9, and the checks add up heights and gaps instead of fixing
// absolute positions.
TEST_F(SshInspector, KeyFileRowAndJumpHostFieldComeAndGoWithTheirSwitches) {
    auto &w = ui.window;
    auto *note = ui.item("secrets_note");
    auto *keepalive = ui.item("keepalive_field");
    // The positions with both optional parts absent. The end of the test expects exactly these
    // again, so a removed row may leave neither its height nor its gap behind.
    const qreal note_y = scene_of(note).y(), keepalive_y = scene_of(keepalive).y();
    EXPECT_FALSE(ui.find("key_file_row"));
    EXPECT_FALSE(ui.find("jump_host_field"));
    EXPECT_EQ(note_y - scene_of(ui.item("custom_key_row")).y(), ui.item("custom_key_row")->height() + 9);

    w.set_ssh_use_custom_key(true);
    w.set_ssh_use_jump_host(true);
    ui.settle();
    // Looked up only now, since these items don't exist until the switches are on.
    auto *row = ui.item("key_file_row");
    auto *field = ui.item("key_file_field");
    auto *browse = ui.item("browse_button");
    EXPECT_EQ(scene_of(row).y(),
              scene_of(ui.item("custom_key_row")).y() + ui.item("custom_key_row")->height() + 9);
    // The jump host field is on as well, but it lies below the note and so adds nothing here; the
    // keepalive field further down is moved by both.
    EXPECT_EQ(scene_of(note).y(), note_y + row->height() + 9) << "the note moves down under the row";
    EXPECT_EQ(ui.text_of("placeholder", field), "/home/you/.ssh/id_ed25519");
    EXPECT_TRUE(ui.item("placeholder", field)->isVisible());
    // The field takes what the button leaves; the button sits level with the field's box.
    EXPECT_EQ(browse->width(), browse->implicitWidth());
    EXPECT_EQ(field->width() + 10 + browse->width(), row->width());
    EXPECT_EQ(browse->height(), 32);
    auto *box = ui.item("box", field);
    // Compares the bottom edges of the two, because the box is only a part of the field and
    // needn't start at the field's top. The 32 is the button height checked just above.
    EXPECT_EQ(box->mapToScene(QPointF(0, box->height())).y(), browse->mapToScene(QPointF(0, 32)).y());
    EXPECT_FALSE(ui.item("icon_slot", browse)->property("active").toBool()) << "Browse has no icon";

    auto *jump = ui.item("jump_host_field");
    auto *jump_row = ui.item("jump_host_row");
    EXPECT_EQ(scene_of(jump).y(), scene_of(jump_row).y() + jump_row->height() + 9);
    EXPECT_EQ(scene_of(keepalive).y(), keepalive_y + row->height() + 9 + jump->height() + 9)
        << "the key-file row and the jump-host field each push it down";
    EXPECT_EQ(jump->width(), row->width()) << "as wide as the form column";
    EXPECT_EQ(keepalive->width(), 220);

    // Browse is never disabled and raises exactly one request per click.
    int browses = 0;
    // The callback only counts. Nothing here picks a file, so the test then writes the path
    // itself, as a controller would after the user's choice.
    w.on_browse_identity_file([&] { ++browses; });
    ui.click(browse);
    EXPECT_EQ(browses, 1);
    w.set_ssh_identity_file("/home/u/.ssh/id_rsa");
    ui.settle();
    EXPECT_EQ(ui.text_of("fi", field), "/home/u/.ssh/id_rsa") << "a picked path shows at once";

    // A wider panel widens the field only.
    const qreal field_width = field->width(), browse_width = browse->width();
    // The window grows from 1100 to 1300, and all 200 of that must go to the field.
    ui.quick()->resize(1300, 1300);
    ui.settle();
    EXPECT_EQ(field->width(), field_width + 200);
    EXPECT_EQ(browse->width(), browse_width);

    w.set_ssh_use_custom_key(false);
    w.set_ssh_use_jump_host(false);
    ui.settle();
    EXPECT_EQ(scene_of(note).y(), note_y);
    EXPECT_EQ(scene_of(keepalive).y(), keepalive_y);
}

// Goes through the header, the policy lock and the conditions under which the panel is shown at
// all. The lock is tested first, because the agent row found for it belongs to the panel that is
// later taken down.
TEST_F(SshInspector, HeaderAgentLockAndPlacement) {
    auto &w = ui.window;
    // One full address, then one each without user name, without user name and port, and without
    // host. The expected text comes from the harness's shown_address.
    const std::tuple<const char *, const char *, const char *> addresses[] = {
        {"alice", "db1", "2222"},
        {"", "db1", "2222"},
        {"", "db1", ""},
        {"bob", "", "22"},
    };
    for (auto [user, host, port] : addresses) {
        w.set_server_username(user);
        w.set_server_ip(host);
        w.set_server_port(port);
        ui.settle();
        EXPECT_EQ(ui.text_of("address_text"), shown_address(user, host, port));
    }
    EXPECT_EQ(ui.text_of("name_text"), shown_name("web-01"));
    EXPECT_EQ(ui.item("icon_tile")->property("icon").toString(), "terminal");
    EXPECT_FALSE(ui.find("status_pill", ui.item("header")));

    // Locked by the policy: the other description, and a click cannot turn it on.
    auto *agent = ui.item("agent_row");
    EXPECT_EQ(agent->property("description").toString(),
              "Lets the remote host use your local keys. Only enable for hosts you fully trust.");
    w.set_ssh_agent_forwarding_locked(true);
    ui.settle();
    EXPECT_EQ(agent->property("description").toString(), "Disabled by your administrator's policy.");
    toggle("agent_row");
    EXPECT_FALSE(w.get_ssh_forward_agent());
    EXPECT_FALSE(ui.item("switch", agent)->property("checked").toBool());

    // The panel follows the selection: only exactly "SSH", and it is made anew from the window's
    // values, not its own defaults.
    w.set_server_port("2200");
    w.set_ssh_keepalive("45");
    w.set_active_connection_tab(1000000);
    ui.settle();
    EXPECT_EQ(inspector(), nullptr);
    w.set_active_connection_tab(-1);
    ui.settle();
    ASSERT_NE(inspector(), nullptr);
    EXPECT_EQ(ui.text_of("fi", ui.item("port_field")), "2200");
    EXPECT_EQ(ui.text_of("fi", ui.item("keepalive_field")), "45");
    for (const char *other : {"RDP", "VNC", "ssh"}) {
        w.set_selected_protocol(other);
        ui.settle();
        EXPECT_EQ(inspector(), nullptr) << other;
    }
    // Puts the protocol back to SSH first, so that the id of -1 is the only reason left for the
    // panel to be absent.
    w.set_selected_protocol("SSH");
    w.set_selected_server_id(-1);
    ui.settle();
    EXPECT_EQ(inspector(), nullptr) << "nothing selected shows the empty inspector";
}

// Creates the panel by itself at a known size, without the main window, so positions can be
// checked as plain numbers. From the bottom of 600: the footer takes 58 and starts at 542, the
// divider takes 1 at 541, and the scroller has the 541 above it.
TEST(SshInspectorLayout, FooterAndDividerStayFixedAndTheFormScrollsWhenItMustTo) {
    UiHarness ui;
    auto *host = ui.create(R"(
        SshInspector { objectName: "inspector"; width: 800; height: 600; selected_server_id: 1; selected_server_name: "Lab" })");
    auto *scroller = ui.find("scroller", host);
    auto *divider = ui.find("divider", host);
    auto *footer = ui.find("footer", host);
    auto *header = ui.find("header", host);
    ASSERT_TRUE(scroller && divider && footer && header);
    EXPECT_EQ(scroller->size(), QSizeF(800, 541));
    EXPECT_EQ(divider->y(), 541);
    EXPECT_EQ(divider->height(), 1);
    EXPECT_EQ(footer->y(), 542);
    EXPECT_EQ(footer->height(), 58);
    EXPECT_EQ(header->mapToItem(scroller, QPointF(0, 0)), QPointF(28, 24));
    // The width is 800 less a margin of 28 on each side. The header ends at 24 + 80 = 104, and the
    // first section below starts at 126, which leaves a gap of 22.
    EXPECT_EQ(header->size(), QSizeF(744, 80));
    EXPECT_EQ(ui.find("connection_section", host)->mapToItem(scroller, QPointF(0, 0)).y(), 126);
    EXPECT_EQ(ui.find("port_field", host)->width(), 120);
    auto *connect = ui.find("connect_button", host);
    EXPECT_EQ(connect->mapToItem(footer, QPointF(0, 0)).y(), 13);
    EXPECT_EQ(connect->mapToItem(footer, QPointF(connect->width(), 0)).x(), 800 - 28);

    // Remembered to show that a lower panel doesn't squeeze the form: at a height of 400 its
    // content stays as tall as before, and the vertical bar appears instead.
    const qreal form_height = scroller->property("contentHeight").toReal();
    host->setProperty("height", 400);
    ui.settle();
    EXPECT_TRUE(ui.find("vertical_bar", host)->isVisible());
    EXPECT_EQ(ui.find("footer", host)->y(), 400 - 58);
    EXPECT_EQ(scroller->property("contentHeight").toReal(), form_height);

    // Now tall enough but too narrow, so the two bars change places; the port field keeps its 120
    // instead of shrinking with the panel.
    host->setProperty("height", 1400);
    host->setProperty("width", 300);
    ui.settle();
    EXPECT_FALSE(ui.find("vertical_bar", host)->isVisible());
    EXPECT_TRUE(ui.find("horizontal_bar", host)->isVisible()) << "narrower than the form's minimum width";
    EXPECT_EQ(ui.find("port_field", host)->width(), 120);

    host->setProperty("selected_server_id", -1);
    ui.settle();
    EXPECT_FALSE(ui.find("footer", host)) << "no entry: only the background";
}

// Renders the filled form in both themes at the window sizes of the screenshots and checks the
// theme's colours. The pictures go to $QUINTARIS_SCREENSHOT_DIR when it is set.
TEST_F(SshInspector, RendersInBothThemes) {
    auto &w = ui.window;
    w.set_server_ip("db1.example.com");
    w.set_server_username("deploy");
    w.set_ssh_use_custom_key(true);
    w.set_ssh_identity_file("/home/deploy/.ssh/id_ed25519");
    w.set_ssh_use_jump_host(true);
    w.set_ssh_jump_host("ops@bastion.example.com:2222");
    // Empty when the variable is unset; the test then makes all its checks and writes no pictures.
    const QByteArray dir = qgetenv("QUINTARIS_SCREENSHOT_DIR");
    for (bool dark : {false, true}) {
        w.theme()->set_is_dark_value(dark);
        ui.settle(100);
        // The two text colours that several items share in each theme.
        const QColor ink(dark ? "#f5f5f7" : "#1d1d1f"), muted(dark ? "#84848b" : "#707077");
        EXPECT_EQ(colour_of(inspector()), QColor(dark ? "#161618" : "#ffffff"));
        EXPECT_EQ(colour_of(ui.item("header")), QColor(dark ? "#222224" : "#f3f3f5"));
        EXPECT_EQ(colour_of(ui.item("caption", ui.item("advanced_section"))), muted);
        EXPECT_EQ(colour_of(ui.item("secrets_note")), muted);
        EXPECT_EQ(colour_of(ui.item("keepalive_hint")), muted);
        // Qt reads eight digits as alpha first, so this is a faint white line on the dark theme
        // and a faint black one on the light.
        EXPECT_EQ(colour_of(ui.item("divider")), QColor(dark ? "#18ffffff" : "#16000000"));
        EXPECT_EQ(colour_of(ui.item("label", ui.item("browse_button"))), ink);
        EXPECT_EQ(
            colour_of(ui.item("icon_slot", ui.item("save_button"))->property("item").value<QObject *>()),
            ink);
        // White in both themes, unlike the Save icon, since this button keeps its blue fill in
        // both.
        EXPECT_EQ(
            colour_of(ui.item("icon_slot", ui.item("connect_button"))->property("item").value<QObject *>()),
            QColor("#ffffff"));
        for (QSize size : {QSize(1000, 700), QSize(800, 500)}) {
            ui.quick()->resize(size);
            ui.settle(200);
            const QImage image = ui.grab();
            const QPoint connect = ui.centre_of(ui.item("connect_button"));
            // The sample, 40 to the right of the button's centre, has to land on the plain fill. A
            // narrower button or a longer label could put something else there. Item positions are
            // used directly as image pixels, which holds only while the picture is drawn at a
            // scale of 1.
            EXPECT_EQ(QColor(image.pixel(connect.x() + 40, connect.y())), QColor("#0a84ff"));
            const QPoint tile = ui.centre_of(ui.item("icon_tile"));
            // Lightness runs from 0 to 255, and a bound of 80 is used in place of an exact colour;
            // it must hold in the light theme as well.
            EXPECT_LT(QColor(image.pixel(tile.x() - 20, tile.y())).lightness(), 80) << "the tile is dark";
            // The dark theme at the first size, for example, gives
            // ssh_inspector_dark_1000x700.png, so the four pictures of a run don't overwrite each
            // other.
            if (!dir.isEmpty())
                image.save(QString("%1/ssh_inspector_%2_%3x%4.png")
                               .arg(QString::fromLocal8Bit(dir), dark ? "dark" : "light")
                               .arg(size.width())
                               .arg(size.height()));
        }
    }
}

}  // namespace
