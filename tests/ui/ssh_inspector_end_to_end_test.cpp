// The SSH inspector over the real tree and SSH controllers, a real store file and sshd on
// loopback: a connection made in the sidebar, filled in through the form's controls (the key file
// picked in the file dialog, a jump host), is saved as typed, and Connect opens a terminal tab on
// that server.
#include <QDir>

#include "app/sessions/ssh/session.h"
#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/sshd.h"
#include "ui_harness.h"

namespace db {
// Readable in a failed comparison.
void PrintTo(const SshDetails &d, std::ostream *out) {
    *out << d.ip << " " << d.port << " " << d.username << " key=" << d.identity_file
         << " jump=" << d.jump_host << " keepalive=" << d.keepalive_secs << " agent=" << d.forward_agent;
}
}  // namespace db

namespace {

class SshInspectorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        home_.use();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        {
            std::lock_guard lock(store_->mutex);
            ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, store_->db));
        }
        app::tree::wire(ui.window, store_);
        app::sessions::ssh::wire(ui.window, store_);
        ui.quick()->resize(1100, 1300);  // the whole form without scrolling
        ui.settle();
    }

    void retype(const char *field, const QString &text) { ui.retype(ui.item("fi", ui.item(field)), text); }
    QObject *dialog_titled(const QString &title) {
        for (QObject *child : ui.quick()->children())
            if (child->property("title").toString() == title && child->property("visible").toBool())
                return child;
        return nullptr;
    }
    // Everything the terminal rows of the shown tab hold, one line per row.
    QString terminal_text() {
        QString text;
        for (const TermRow &row : ui.window.terminal_rows_rows()) {
            for (const TermRun &run : static_cast<RowListModel<TermRun> &>(*row.runs).rows())
                text += run.text;
            text += '\n';
        }
        return text;
    }
    void screenshot(const char *name) {
        const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        ui.settle(300);
        EXPECT_TRUE(ui.grab().save(QDir(dir).filePath(name))) << name;
    }

    peers::SshClientHome home_;
    UiHarness ui;
    db::Store store_;
};

TEST_F(SshInspectorEndToEnd, FormSavedAsTypedAndConnectOpensATerminalOnTheServer) {
    peers::Sshd server(home_.authorized_keys()), bastion(home_.authorized_keys());
    home_.trust(server);
    home_.trust(bastion);
    const QString port = QString::number(server.port());
    const QString key = QString::fromStdString((home_.home() / ".ssh" / "id_ed25519").string());
    const QString jump = "root@127.0.0.1:" + QString::number(bastion.port());

    // A new SSH connection from the sidebar, then selected in the tree.
    const int id = ui.new_connection("Loopback shell", "SSH");
    ASSERT_GT(id, 0);
    QQuickItem *row = ui.tree_row(id);
    ASSERT_NE(row, nullptr);
    ui.click(row);
    ASSERT_TRUE(ui.pump_until([&] { return ui.entry_loaded(); }, std::chrono::seconds(10)));
    ASSERT_NE(ui.find("view_SshInspector")->property("item").value<QQuickItem *>(), nullptr);
    EXPECT_EQ(ui.item("fi", ui.item("port_field"))->property("text").toString(), "22")
        << "the stored default";

    retype("host_field", "127.0.0.1");
    retype("port_field", port);
    retype("username_field", "root");
    retype("keepalive_field", "15");
    ui.click(ui.item("switch", ui.item("custom_key_row")));
    ui.click(ui.item("browse_button"));
    QObject *dialog = nullptr;
    ASSERT_TRUE(
        ui.pump_until([&] { return (dialog = dialog_titled("Select SSH identity (private key) file")); },
                      std::chrono::seconds(10)));
    EXPECT_EQ(dialog->property("currentFolder").toUrl(),
              QUrl::fromLocalFile(QString::fromStdString((home_.home() / ".ssh").string())));
    // The key as a person takes it: clicked in the listing, then Open.
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(
        ui.pump_until([&] { return (entry = ui.file_dialog_entry(home_.home() / ".ssh", "id_ed25519")); },
                      std::chrono::seconds(10)));
    ui.click(entry);
    QQuickItem *open = ui.dialog_button("Open");
    ASSERT_NE(open, nullptr);
    ui.click(open);
    ASSERT_TRUE(
        ui.pump_until([&] { return ui.item("fi", ui.item("key_file_field"))->property("text") == key; }));
    ui.click(ui.item("switch", ui.item("jump_host_row")));
    retype("jump_host_field", jump);
    screenshot("ssh_inspector_connect_form.png");

    ui.click(ui.item("save_button"));
    ASSERT_TRUE(ui.pump_until([&] { return ui.window.get_save_feedback() == "Saved ✓"; }))
        << ui.window.get_connection_error().toStdString();
    db::SshDetails expected;
    expected.ip = "127.0.0.1";
    expected.port = server.port();
    expected.username = "root";
    expected.identity_file = key.toStdString();
    expected.jump_host = jump.toStdString();
    expected.keepalive_secs = 15;
    expected.forward_agent = false;
    {
        std::lock_guard lock(store_->mutex);
        const auto stored = store_->db.get_ssh_details(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, expected);
    }

    // Connect: a terminal tab in front, named after the entry, with a shell that answers.
    ui.click(ui.item("connect_button"));
    ASSERT_TRUE(ui.pump_until([&] {
        return ui.window.get_active_connection_tab() >= 1000000 ||
               !ui.window.get_connection_error().isEmpty();
    })) << "no tab";
    ASSERT_EQ(ui.window.get_connection_error(), "");
    ASSERT_EQ(ui.window.ssh_tabs_rows().size(), 1u);
    EXPECT_EQ(ui.window.ssh_tabs_rows()[0].name, "Loopback shell");
    EXPECT_EQ(ui.find("view_SshInspector")->property("item").value<QQuickItem *>(), nullptr);
    ASSERT_TRUE(ui.pump_until([&] { return terminal_text().contains("#"); }))
        << terminal_text().toStdString();
    for (QChar c : QString("echo $((6*7))done\r"))
        ui.window.invoke_ssh_key(QString(c), false, false, false, false);
    EXPECT_TRUE(ui.pump_until([&] { return terminal_text().contains("42done"); }))
        << terminal_text().toStdString();
    screenshot("ssh_inspector_connect_session.png");

    // Back to the inspector: the form as it was.
    ui.window.invoke_close_ssh_tab(ui.window.get_active_connection_tab());
    ASSERT_TRUE(ui.pump_until([&] { return ui.window.get_active_connection_tab() == -1; }));
    ui.settle();
    EXPECT_EQ(ui.item("fi", ui.item("jump_host_field"))->property("text").toString(), jump);
    EXPECT_EQ(ui.item("fi", ui.item("key_file_field"))->property("text").toString(), key);
}

}  // namespace
