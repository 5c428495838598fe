// Backup and import through the whole UI: the sidebar's button, the Backup dialog's pages, the
// desktop's file dialog, the real transfer and tree controllers and a real store file.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/startup/end_after_changes.h"
#include "app/transfer/transfer.h"
#include "app/tree/tree.h"
#include "db/backup_builders.h"
#include "db/transfer/backup.h"
#include "db/transfer/envelope.h"
#include "db/transfer/utc_date.h"
#include "peers/process.h"
#include "peers/store_holder.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// UTF-16 little-endian with a byte-order mark and Windows line ends, as Windows writes .rdp files.
std::string windows_rdp(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        if (c == '\n') out += std::string("\r\0", 2);
        out += c;
        out += '\0';
    }
    return out;
}

class BackupEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        peers::use_home(dir_.path() / "home");
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        db::Database &db = store_->db;
        const int32_t work = db.add_folder("Work", -1).value();
        ASSERT_TRUE(db.set_folder_expanded(work, true));
        desk_ = db.add_server("Desk", work).value();
        ASSERT_TRUE(db.update_server_details(desk_, db::RdpDetails{"10.0.0.5", "3390", "alice", "1920x1080",
                                                                   "100%", true, true, true, "NLA", "Good"}));
        ASSERT_TRUE(db.update_server_password(desk_, "hunter2"));
        jump_ = db.add_server_with_protocol("Jump", -1, "SSH").value();
        {
            std::lock_guard lock(store_->mutex);
            ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, db));
        }
        app::transfer::wire(ui.window, store_);
        app::tree::wire(ui.window, store_);
        app::startup::wait_for_changes_at_close(ui.window, store_);
        ui.settle();
    }

    bool file_dialog_open(const QString &title) {
        for (QObject *child : ui.quick()->children())
            if (child->inherits("QQuickFileDialog") && child->property("title").toString() == title &&
                child->property("visible").toBool())
                return true;
        return false;
    }
    // The open file dialog, once the worker's question has reached the UI.
    QObject *file_dialog(const QString &title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ui.settle(10);
            for (QObject *child : ui.quick()->children())
                if (child->inherits("QQuickFileDialog") && child->property("title").toString() == title &&
                    child->property("visible").toBool())
                    return child;
        }
        ADD_FAILURE() << "no file dialog " << title.toStdString();
        return nullptr;
    }
    // Takes a file in the home folder, where the dialogs open, as a person would: types its name
    // over the selected one where the dialog saves and presses Return; clicks it in the listing
    // where it opens, then Open.
    void answer(QObject *dialog, const fs::path &file) {
        ASSERT_TRUE(dialog);
        ASSERT_EQ(file.parent_path(), home());
        const QString name = QString::fromStdString(file.filename());
        auto *field = ui.find("fileNameTextField");
        if (field && field->isVisible()) {
            ASSERT_TRUE(field->hasActiveFocus()) << "the name field takes the keyboard";
            ui.key(Qt::Key_A, Qt::ControlModifier);
            ui.type(name);
            ui.key(Qt::Key_Return);
            return;
        }
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(ui.pump_until([&] { return (entry = ui.file_dialog_entry(home(), name)); },
                                  std::chrono::seconds(10)))
            << "the dialog does not list " << file;
        ui.click(entry);
        QQuickItem *open = ui.dialog_button("Open");
        ASSERT_TRUE(open);
        ui.click(open);
    }
    // Waits until the worker's answer has opened this page.
    void wait_for_page(int mode) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ui.window.get_backup_mode() != mode && std::chrono::steady_clock::now() < deadline)
            ui.settle(10);
        ASSERT_EQ(ui.window.get_backup_mode(), mode) << ui.window.get_backup_message().toStdString();
        ui.settle();
    }
    QQuickItem *button(const QString &label) {
        for (auto *face : ui.find_all("root", ui.find("backup_actions")))
            if (face->parentItem()->property("text").toString() == label) return face->parentItem();
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }
    std::string shown_message() {
        return ui.find("backup_message")->property("text").toString().toStdString();
    }
    void press(const QString &label) { ui.click(button(label)); }
    bool button_shown(const QString &label) {
        for (auto *face : ui.find_all("root", ui.find("backup_actions")))
            if (face->parentItem()->property("text").toString() == label) return true;
        return false;
    }
    // Presses an import button and waits for the outcome's page: the import runs on the store's
    // writer thread.
    void import_with(const QString &label) {
        press(label);
        wait_for_page(3);
    }

    // Opens the save dialog of the plain export, or of the encrypted one with this passphrase.
    QObject *open_export(const QString &passphrase = {}) {
        ui.click(ui.find("backup-ta"));
        if (passphrase.isEmpty()) {
            press("Export\u2026");
            return file_dialog("Export connections");
        }
        press("Export Encrypted\u2026");
        ui.click(ui.find("pi", ui.find("backup_passphrase_field")));
        ui.type(passphrase);
        press("Export Encrypted");
        return file_dialog("Export encrypted connections");
    }
    void expect_exported(const QString &passphrase) {
        wait_for_page(3);
        EXPECT_TRUE(shown_message().starts_with(passphrase.isEmpty() ? "Your connections were exported."
                                                                     : "Your connections were encrypted"))
            << shown_message();
        press("Close");
    }
    void export_to(const fs::path &file, const QString &passphrase = {}) {
        QObject *dialog = open_export(passphrase);
        ASSERT_TRUE(dialog);
        answer(dialog, file);
        expect_exported(passphrase);
    }
    // The program's own question over the save dialog's choice (a file to replace, a folder that
    // does not exist), once it shows.
    QQuickItem *save_question() {
        QQuickItem *found = nullptr;
        ui.pump_until([&] { return (found = ui.find("save-question-fs")) && found->isVisible(); },
                      std::chrono::seconds(10));
        return found;
    }
    // Picks a file for import and waits for the page it leads to.
    void pick(const fs::path &file, int page) {
        ui.click(ui.find("backup-ta"));
        press("Import\u2026");
        answer(file_dialog("Import connections"), file);
        wait_for_page(page);
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path write(const std::string &name, const std::string &bytes) {
        const fs::path path = home() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    QStringList tree() {
        QStringList names;
        for (const ServerNode &row : ui.window.servers_rows())
            names << QString(row.depth * 2, ' ') + row.name;
        return names;
    }

    UiHarness ui;
    peers::TempDir dir_;
    db::Store store_;
    int32_t desk_ = 0;
    int32_t jump_ = 0;
};

TEST_F(BackupEndToEnd, ExportsAndImportsPlainAndEncryptedBackups) {
    const fs::path plain = home() / "plain.json";
    export_to(plain);
    struct stat info {};
    ASSERT_EQ(::stat(plain.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto read_back = db::transfer::Backup::parse(read_file(plain));
    ASSERT_TRUE(read_back.ok());
    EXPECT_EQ(read_back->items.size(), 3u);
    EXPECT_EQ(read_file(plain).find("hunter2"), std::string::npos);

    const fs::path sealed = home() / "sealed.quinbackup";
    export_to(sealed, "correct horse");
    EXPECT_EQ(ui.window.get_backup_passphrase(), "") << "gone once the dialog closed";

    const QString imported = QString::fromStdString("Imported " + db::transfer::utc_date_text());
    pick(plain, 2);
    EXPECT_EQ(shown_message(),
              "Add 1 folder, 1 RDP connection, 1 SSH connection and 0 VNC connections to a new \"Imported\" "
              "folder?\n\nExisting connections are not changed. Passwords are not part of a backup, and the "
              "microphone, SSH agent forwarding and shared folders start switched off.");
    import_with("Import");
    EXPECT_EQ(ui.window.get_backup_mode(), 3);
    EXPECT_EQ(tree(), (QStringList{"Work", "  Desk", "Jump", imported, "  Work", "    Desk", "  Jump"}));
    press("Close");

    // A wrong passphrase imports nothing; the file is chosen again for the next try.
    pick(sealed, 5);
    ui.click(ui.find("pi", ui.find("backup_passphrase_field")));
    ui.type("wrong");
    import_with("Decrypt & Import");
    EXPECT_EQ(shown_message(), "Decryption failed. Please check your passphrase and try again.");
    EXPECT_EQ(ui.window.servers_rows().size(), 7u);
    press("Close");
    pick(sealed, 5);
    ui.click(ui.find("pi", ui.find("backup_passphrase_field")));
    ui.type("correct horse");
    import_with("Decrypt & Import");
    EXPECT_EQ(shown_message(),
              "Decrypted and imported 1 folder, 1 RDP connection, 1 SSH connection and 0 VNC connections.");
    EXPECT_EQ(ui.window.get_backup_passphrase(), "");
    EXPECT_EQ(ui.window.servers_rows().size(), 11u);
    press("Close");

    // Everything came back but the password, and the microphone starts off.
    std::lock_guard lock(store_->mutex);
    int checked = 0;
    const std::vector<db::NodeRecord> nodes = store_->db.get_all_nodes().value();
    for (const db::NodeRecord &node : nodes) {
        if (node.name != "Desk" || node.id == desk_) continue;
        ++checked;
        const db::RdpDetails details = store_->db.get_server_details(node.id);
        EXPECT_EQ(details.ip, "10.0.0.5");
        EXPECT_EQ(details.port, "3390");
        EXPECT_EQ(details.username, "alice");
        EXPECT_EQ(details.resolution, "1920x1080");
        EXPECT_EQ(details.security_protocol, "NLA");
        EXPECT_EQ(details.quality, "Good");
        EXPECT_FALSE(details.enable_microphone);
        EXPECT_EQ(store_->db.get_server_password(node.id).value(), "");
    }
    EXPECT_EQ(checked, 2);
}

TEST_F(BackupEndToEnd, ImportsConnectionFilesOfOtherTools) {
    struct Case {
        std::string file;
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {"Office PC.rdp",
         windows_rdp("screen mode id:i:2\nfull address:s:office.example.org\nserver port:i:3391\n"
                     "username:s:CORP\\ann\n"),
         "Office PC"},
        {"lab.remmina", "[remmina]\nname=Lab VNC\nserver=10.0.0.8:5901\nprotocol=VNC\n", "Lab VNC"},
        {"hosts.csv", "\xEF\xBB\xBFname,host,protocol\r\n\"Build, 2nd floor\",10.0.0.9,SSH\r\n",
         "Build, 2nd floor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        pick(write(c.file, c.bytes), 2);
        import_with("Import");
        EXPECT_EQ(ui.window.get_backup_mode(), 3);
        EXPECT_TRUE(shown_message().starts_with("Imported ")) << shown_message();
        EXPECT_EQ(tree().last(), "  " + c.shown) << "the new entry shows at once";
        press("Close");
    }
    std::lock_guard lock(store_->mutex);
    const std::vector<db::NodeRecord> nodes = store_->db.get_all_nodes().value();
    for (const db::NodeRecord &node : nodes) {
        if (node.name == "Office PC") {
            const db::RdpDetails details = store_->db.get_server_details(node.id);
            EXPECT_EQ(details.ip, "office.example.org");
            EXPECT_EQ(details.port, "3391");
            EXPECT_EQ(details.username, "CORP\\ann");
        }
        if (node.name == "Lab VNC") {
            const db::VncDetails details = store_->db.get_vnc_details(node.id).value();
            EXPECT_EQ(details.ip, "10.0.0.8");
            EXPECT_EQ(details.port, 5901);
        }
        if (node.name == "Build, 2nd floor") EXPECT_EQ(node.protocol, "SSH");
    }
}

// At the bounds of a backup file: what would take a store with entries past them is refused with
// the reason; every file the export writes is restored into an empty store, plain and encrypted,
// and the restored store, one "Imported" folder deeper, is told why it cannot be exported again.
TEST_F(BackupEndToEnd, AtTheBoundsEveryExportedFileIsRestoredAndWhatWouldPassThemIsRefused) {
    // At the deepest nesting an import may add to a store with entries, the store still exports.
    pick(write("deepest.json", backup_test::folder_chain(15).to_json_pretty()), 2);
    import_with("Import");
    EXPECT_EQ(shown_message(),
              "Imported 15 folders, 0 RDP connections, 0 SSH connections and 0 VNC connections.");
    press("Close");
    const fs::path round = home() / "round.json";
    const fs::path sealed = home() / "round.quinbackup";
    export_to(round);
    export_to(sealed, "pw");
    const size_t rows = ui.window.servers_rows().size();
    pick(round, 3);
    EXPECT_EQ(shown_message(),
              "Importing this would nest folders 17 levels deep, more than the 16 a backup file can hold, so "
              "nothing was imported.");
    press("Close");

    std::string table = "name,host\n";
    for (int row = 0; row < 6000; ++row) table += "h" + std::to_string(row) + ",10.0.0.1\n";
    pick(write("hosts.csv", table), 3);
    // The fixture's three entries, the import's folder and its 15: 19 before the table's folder.
    EXPECT_EQ(shown_message(),
              "Importing this would bring your connections to 6020 entries, more than the 5000 a backup file "
              "can hold, so nothing was imported.");
    press("Close");
    pick(write("huge.json", std::string(6 * 1024 * 1024, ' ')), 3);
    EXPECT_EQ(shown_message(), "That file could not be read or is too large.");
    EXPECT_EQ(ui.window.servers_rows().size(), rows);
    press("Close");

    for (const fs::path &file : {round, sealed}) {
        SCOPED_TRACE(file.filename());
        {
            std::lock_guard lock(store_->mutex);
            store_->db.connection().exec("DELETE FROM servers");
            ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, store_->db));
        }
        if (file == round) {
            pick(file, 2);
            import_with("Import");
        } else {
            pick(file, 5);
            ui.click(ui.find("pi", ui.find("backup_passphrase_field")));
            ui.type("pw");
            import_with("Decrypt & Import");
        }
        EXPECT_EQ(shown_message(),
                  std::string(file == round ? "Imported" : "Decrypted and imported") +
                      " 17 folders, 1 RDP connection, 1 SSH connection and 0 VNC connections.");
        press("Close");
    }
    ui.click(ui.find("backup-ta"));
    press("Export\u2026");
    wait_for_page(3);
    EXPECT_EQ(
        shown_message(),
        "Your folders are nested 17 levels deep, more than the 16 a backup file can hold, so nothing was "
        "exported. Move what lies deeper up and export again.");
    EXPECT_FALSE(file_dialog_open("Export connections"));
}

TEST_F(BackupEndToEnd, ASaveWritesTheNameShownAndReplacesAFileOnlyOnceConfirmed) {
    // First in the listing, which a Return in the save dialog used to write over.
    const std::string important = "{\"mine\": \"not a backup\"}\n";
    const fs::path unrelated = write("aaa-important.json", important);
    for (const QString passphrase : {QString(), QStringLiteral("pw")}) {
        SCOPED_TRACE(passphrase.isEmpty() ? "plain" : "encrypted");
        const std::string suggested = passphrase.isEmpty() ? db::transfer::default_file_name()
                                                           : db::transfer::default_encrypted_file_name();
        const QString title = passphrase.isEmpty() ? "Export connections" : "Export encrypted connections";

        // Return saves under the suggested name; a click beside the dialog reaches nothing behind it.
        ASSERT_TRUE(open_export(passphrase));
        ASSERT_TRUE(ui.pump_until([&] { return ui.file_dialog_entry(home(), "aaa-important.json"); },
                                  std::chrono::seconds(10)));
        const int selected = ui.window.get_selected_server_id();
        ui.click(ui.tree_row(jump_));
        EXPECT_EQ(ui.window.get_selected_server_id(), selected);
        ui.key(Qt::Key_Return);
        expect_exported(passphrase);
        EXPECT_TRUE(fs::exists(home() / suggested));
        EXPECT_EQ(read_file(unrelated), important);

        // A name typed over that of an existing file is asked about. Escape goes back to the
        // dialog with the name kept and the keyboard in it (a second Escape closes it unanswered);
        // only "Replace" writes over the file.
        for (const bool replace : {false, true}) {
            ASSERT_TRUE(open_export(passphrase));
            ui.type("aaa-important");
            ui.key(Qt::Key_Return);
            QQuickItem *question = save_question();
            ASSERT_TRUE(question);
            EXPECT_EQ(ui.text_of("save_question_message", question),
                      "A file named \"aaa-important.json\" already exists. Replacing it overwrites what it "
                      "holds.");
            EXPECT_EQ(ui.text_of("save_question_folder", question), QString::fromStdString(home().string()));
            if (replace) {
                ui.click(ui.item("action_button", question));
                break;
            }
            ui.key(Qt::Key_Escape);
            ASSERT_TRUE(file_dialog(title));
            ui.settle(100);
            EXPECT_EQ(ui.text_of("fileNameTextField"), "aaa-important.json");
            ui.key(Qt::Key_Escape);
            ui.settle(200);
            EXPECT_FALSE(file_dialog_open(title)) << "Escape reaches the dialog";
            EXPECT_EQ(ui.window.get_backup_mode(), 0);
            EXPECT_EQ(read_file(unrelated), important);
        }
        expect_exported(passphrase);
        struct stat info {};
        ASSERT_EQ(::stat(unrelated.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (passphrase.isEmpty())
            EXPECT_TRUE(db::transfer::Backup::parse(read_file(unrelated)).ok());
        else
            EXPECT_EQ(db::transfer::backup_file_kind(read_file(unrelated)),
                      db::transfer::BackupFileKind::Encrypted);
        write("aaa-important.json", important);
    }
}

// A path typed in the save dialog's name field is where the file goes: absolute, or from the
// folder on display; a folder typed alone opens in the dialog; the question before a file is
// replaced names the folder of the file it would replace.
TEST_F(BackupEndToEnd, APathTypedInTheSaveDialogIsWhereTheFileGoes) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(home() / "out");
    struct Case {
        QString typed;
        fs::path written;
        QString passphrase;
        bool save_button = false;  // else Return
    };
    const Case cases[] = {
        {QString::fromStdString((elsewhere / "plain.json").string()), elsewhere / "plain.json", {}},
        {"out/b", home() / "out" / "b.json", {}, true},
        {"out/../up.json", home() / "up.json", {}},
        {QString::fromStdString((elsewhere / "sealed.quinbackup").string()), elsewhere / "sealed.quinbackup",
         "pw", true},
        {"out/", home() / "out" / db::transfer::default_file_name(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(open_export(c.passphrase));
        ui.key(Qt::Key_A, Qt::ControlModifier);
        ui.type(c.typed);
        if (c.save_button)
            ui.click(ui.dialog_button("Save"));
        else
            ui.key(Qt::Key_Return);
        if (c.typed.endsWith('/')) {
            // The folder opens, with the suggested name ready.
            QObject *again = file_dialog("Export connections");
            ASSERT_TRUE(again);
            ASSERT_TRUE(ui.pump_until([&] { return ui.file_dialog_entry(home() / "out"); }))
                << "the dialog shows the folder typed";
            ui.key(Qt::Key_Return);
        }
        expect_exported(c.passphrase);
        ASSERT_TRUE(fs::exists(c.written));
        const std::string bytes = read_file(c.written);
        EXPECT_TRUE(c.passphrase.isEmpty()
                        ? db::transfer::Backup::parse(bytes).ok()
                        : db::transfer::backup_file_kind(bytes) == db::transfer::BackupFileKind::Encrypted);
    }
    std::set<std::string> in_home;
    for (const auto &entry : fs::directory_iterator(home()))
        if (entry.is_regular_file()) in_home.insert(entry.path().filename());
    EXPECT_EQ(in_home, (std::set<std::string>{"up.json"})) << "nothing went to the folder on display";

    ASSERT_TRUE(open_export());
    ui.key(Qt::Key_A, Qt::ControlModifier);
    ui.type("../elsewhere/plain.json");
    ui.key(Qt::Key_Return);
    QQuickItem *question = save_question();
    ASSERT_TRUE(question);
    EXPECT_EQ(ui.text_of("save_question_message", question),
              "A file named \"plain.json\" already exists. Replacing it overwrites what it holds.");
    EXPECT_EQ(ui.text_of("save_question_folder", question), QString::fromStdString(elsewhere.string()));
    ui.click(ui.item("action_button", question));
    expect_exported({});
}

// A folder typed in the save dialog that does not exist is named, nothing is written anywhere, and
// the dialog comes back in the folder it showed, with the name typed.
TEST_F(BackupEndToEnd, ASaveIntoAFolderThatDoesNotExistSaysSoAndWritesNothing) {
    const fs::path gone = dir_.path() / "gone";
    struct Case {
        QString typed;
        fs::path missing;
        QString name_again;
    };
    const Case cases[] = {
        {QString::fromStdString((gone / "d.json").string()), gone, "d.json"},
        {"missing/d", home() / "missing", "d.json"},
        {"missing/", home() / "missing", QString::fromStdString(db::transfer::default_file_name())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(open_export());
        ui.key(Qt::Key_A, Qt::ControlModifier);
        ui.type(c.typed);
        ui.key(Qt::Key_Return);
        QQuickItem *question = save_question();
        ASSERT_TRUE(question);
        EXPECT_EQ(ui.text_of("save_question_title", question), "Folder not found");
        EXPECT_EQ(ui.text_of("save_question_message", question),
                  "There is no folder at the path below, so nothing was saved. Choose a folder that exists.");
        EXPECT_EQ(ui.text_of("save_question_folder", question), QString::fromStdString(c.missing.string()));
        EXPECT_FALSE(ui.item("cancel_button", question)->isVisible());
        ui.screenshot("save-folder-not-found.png");
        ui.click(ui.item("action_button", question));
        ASSERT_TRUE(file_dialog("Export connections"));
        ASSERT_TRUE(ui.pump_until([&] { return ui.file_dialog_entry(home()); })) << "back where it was";
        EXPECT_EQ(ui.text_of("fileNameTextField"), c.name_again);
        ui.key(Qt::Key_Escape);
        ui.settle(200);
        EXPECT_FALSE(file_dialog_open("Export connections"));
        EXPECT_EQ(ui.window.get_backup_mode(), 0) << ui.window.get_backup_message().toStdString();
        EXPECT_FALSE(fs::exists(c.missing));
    }
    for (const auto &entry : fs::directory_iterator(home()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " was written";
}

// The store or the key typed in the save dialog, and "Replace" pressed: the Backup dialog says
// that nothing was exported and why, and the program's files stay as they were.
TEST_F(BackupEndToEnd, AnExportOverTheProgramsOwnFileIsRefusedWithTheReason) {
    const fs::path data = home() / "data" / "quintaris";
    for (const char *name : {db::STORE_FILE_NAME, "credentials.key"}) {
        SCOPED_TRACE(name);
        const fs::path own = data / name;
        const std::string before = read_file(own);
        ASSERT_TRUE(open_export());
        ui.key(Qt::Key_A, Qt::ControlModifier);
        ui.type(QString::fromStdString(own.string()));
        ui.key(Qt::Key_Return);
        QQuickItem *question = save_question();
        ASSERT_TRUE(question);
        ui.click(ui.item("action_button", question));
        wait_for_page(3);
        EXPECT_EQ(shown_message(), "Nothing was exported: " + own.string() +
                                       " is in the folder where Quintaris keeps its own files, " +
                                       data.string() +
                                       ", which holds its connection store and the key of the passwords it "
                                       "keeps on this computer. Choose a file outside that folder.");
        ui.screenshot("backup-export-own-file.png");
        press("Close");
        EXPECT_EQ(read_file(own), before);
    }
    EXPECT_EQ(store_->db.get_server_password(desk_).value(), "hunter2");
}

TEST_F(BackupEndToEnd, CancellingTheFileDialogLeavesTheBackupDialogClosed) {
    ui.click(ui.find("backup-ta"));
    press("Import\u2026");
    ASSERT_TRUE(file_dialog("Import connections"));
    ui.key(Qt::Key_Escape);
    ui.settle(200);
    EXPECT_EQ(ui.window.get_backup_mode(), 0);
    EXPECT_EQ(ui.find("backup-fs"), nullptr);
    for (QObject *child : ui.quick()->children())
        EXPECT_FALSE(child->inherits("QQuickFileDialog") || child->inherits("QQuickFileDialogImpl"))
            << "a dialog leaves nothing behind";
}

// An import confirmed while another program holds the store runs off the window's thread: the
// window goes on answering, its button says "Importing…", and a close waits for the import. When
// the other program holds on, the failure shows and the window stays until it is closed again;
// when it lets go in time, the import is stored and the window closes.
TEST_F(BackupEndToEnd, AClosedWindowStaysUntilItsImportHasEnded) {
    const fs::path file = write("office.rdp", "full address:s:10.0.0.9\r\n");
    const QString importing = QStringLiteral("Importing\u2026");
    for (const bool lets_go : {false, true}) {
        SCOPED_TRACE(lets_go ? "the other program lets go" : "it holds on");
        pick(file, 2);
        auto other = std::make_unique<SQLite::Database>(
            (home() / "data" / "quintaris" / db::STORE_FILE_NAME).string(), SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        press("Import");
        ASSERT_TRUE(ui.pump_until([&] { return button_shown(importing); }))
            << "the window waits on the store";
        EXPECT_FALSE(button(importing)->property("is_enabled").toBool());
        EXPECT_FALSE(ui.quick()->close()) << "the window closed over its import";
        ui.settle(100);
        EXPECT_TRUE(ui.quick()->isVisible());
        if (!lets_go) {
            ASSERT_TRUE(ui.pump_until([&] { return ui.window.get_backup_mode() == 3; }));
            EXPECT_EQ(
                shown_message(),
                "Importing failed and nothing was changed.\n\nThe connection store is locked by another "
                "program.");
            ui.settle(100);
            EXPECT_TRUE(ui.quick()->isVisible()) << "the failure shows";
            EXPECT_TRUE(ui.quick()->close()) << "a second close closes";
            EXPECT_FALSE(ui.quick()->isVisible());
            ui.quick()->show();
            ui.settle();
            press("Close");
            other->exec("ROLLBACK");
            continue;
        }
        other->exec("ROLLBACK");
        ASSERT_TRUE(ui.pump_until([&] { return !ui.quick()->isVisible(); })) << "the window stayed";
        EXPECT_TRUE(shown_message().starts_with("Imported ")) << shown_message();
        EXPECT_EQ(ui.window.servers_rows().size(), 5u);
    }
}

// An import waits while another program holds the store, and it cannot be cancelled there: while
// it runs, Cancel, Escape and the close button leave the page as it is, which then shows what
// became of the import. A store held past the import's wait is named as the reason it failed, and
// nothing is imported; one let go in time takes the whole import.
TEST_F(BackupEndToEnd, AnImportWaitingForTheStoreIsNeitherCancelledNorLeft) {
    std::vector<db::transfer::BackupItem> items;
    for (uint32_t ref = 1; ref <= 50; ++ref) items.push_back(backup_test::folder(ref));
    for (uint32_t ref = 51; ref <= 500; ++ref) items.push_back(backup_test::connection(ref, 1 + ref % 50));
    const fs::path file = write("many.json", backup_test::document(std::move(items)).to_json_pretty());
    const auto stored_entries = [&] {
        std::lock_guard lock(store_->mutex);
        return store_->db.get_all_nodes().value().size();
    };
    const size_t before = stored_entries();
    for (const bool outlasts : {true, false}) {
        SCOPED_TRACE(outlasts ? "the other program holds on" : "it lets go after 3 s");
        if (!outlasts) EXPECT_EQ(stored_entries(), before) << "the failed import left entries";
        pick(file, 2);
        peers::StoreHolder holder(home() / "data" / "quintaris" / db::STORE_FILE_NAME,
                                  peers::Holder::Exclusive,
                                  outlasts ? std::chrono::milliseconds(std::chrono::hours(1))
                                           : std::chrono::milliseconds(std::chrono::seconds(3)));
        press("Import");
        ASSERT_TRUE(ui.pump_until([&] { return button_shown(QStringLiteral("Importing\u2026")); }));
        // The user gives up on it a moment later.
        ui.settle(800);
        EXPECT_FALSE(button("Cancel")->property("is_enabled").toBool());
        press("Cancel");
        ui.key(Qt::Key_Escape);
        ui.click(ui.find("close-ta", ui.find("backup_close")));
        ui.settle(100);
        EXPECT_EQ(ui.window.get_backup_mode(), 2) << "the page went while its import ran";
        ASSERT_TRUE(
            ui.pump_until([&] { return ui.window.get_backup_mode() == 3; }, std::chrono::seconds(30)));
        ui.settle();
        if (outlasts) {
            EXPECT_EQ(
                shown_message(),
                "Importing failed and nothing was changed.\n\nThe connection store is locked by another "
                "program.");
            press("Close");
            continue;
        }
        EXPECT_EQ(shown_message(),
                  "Imported 50 folders, 450 RDP connections, 0 SSH connections and 0 VNC connections.");
        EXPECT_EQ(stored_entries(), before + 501) << "the import and its \"Imported\" folder";
    }
}

}  // namespace
