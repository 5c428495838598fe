/*
 * Runs the connection export and import behind the main window against a real store file in a
 * temporary home, with file dialogs replaced by scripted answers. A test raises a window callback,
 * run() pumps Qt events until a worker asks or posts, and the test then checks the posted mode and
 * message, the files on disk and the tree rows. An import takes two steps: a pick leaves a file
 * pending, then confirm() or decrypt() uses it up, so those two act on nothing unless a pick came
 * first. The store, the window and the chooser are shared between the fixture and the code it
 * wires, and the store's mutex guards it against the workers.
 */
#include "app/transfer/transfer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "db/backup_builders.h"
#include "db/transfer/backup.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"
#include "peers/bind_mount.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "window/main_window.h"

namespace {

namespace fs = std::filesystem;
using db::transfer::Backup;

// The tests compare the complete text with what the window shows, so a change of wording in the
// program has to be made here too.
const char *const EXPORTED =
    "Your connections were exported. Passwords are not included; you will be asked for them again after "
    "importing on another computer.";
const char *const EXPORTED_ENCRYPTED =
    "Your connections were encrypted with AES-256-GCM and exported successfully. Keep your passphrase safe "
    "to "
    "restore them.";
const char *const EXPORT_FAILED = "Export failed. Check that the destination is writable and try again.";
// Ends the question for a backup file. Imported profiles and tables get PROFILE_NOTE instead,
// which leaves out the remark about switched-off features.
const char *const BACKUP_NOTE =
    "Existing connections are not changed. Passwords are not part of a backup, and the microphone, SSH agent "
    "forwarding and shared folders start switched off.";
const char *const PROFILE_NOTE =
    "Existing connections are not changed. Passwords are not part of imported profiles.";

// Reads in binary so that encrypted files come back byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, and the bytes are on disk before a worker is pointed at the path.
void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The mask drops the file type and keeps the permission and special bits: a regular file with
// st_mode 0100600 gives 0600. The struct starts zeroed, so a path that cannot be examined gives 0,
// which fails a comparison with 0600.
unsigned mode_bits(const fs::path &path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Answers each file dialog with the next prepared path (std::nullopt: the user cancels).
class ScriptedChooser : public app::transfer::FileChooser {
public:
    // Stays in place after it was used. A second question gets the same answer until run() sets
    // another.
    std::optional<fs::path> next;
    // Grows over the whole test. Its size tells whether a step asked for a file, which is how the
    // refusals that come before a dialog are checked.
    std::vector<app::transfer::FileQuestion> asked;
    // Records the question before answering, and answers within the call, so by the time a result
    // is posted the question is already in the list.
    void choose(MainWindow &, const app::transfer::FileQuestion &question, Answer answer) override {
        asked.push_back(question);
        answer(next);
    }
};

// What a transfer's worker takes to ask or to post, and the store's writer to import: seconds
// under ThreadSanitizer on a busy machine.
constexpr auto WORKER_BOUND = std::chrono::seconds(60);

// The controller over a real store file in a private data directory.
class Transfer : public testing::Test {
protected:
    // Runs before the first fixture is constructed, so the application object exists before the
    // window_ member and before events are pumped.
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        // Has to come before the store is opened: open() takes no path, so the home set here is
        // what decides where the store file goes.
        peers::use_home(dir_.path() / "home");
        auto opened = db::Database::open();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null store_.
        ASSERT_TRUE(opened.ok()) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        chooser_ = std::make_shared<ScriptedChooser>();
        // Stands in for the shared-folder rules: only labels of 1 to 31 characters.
        app::transfer::wire(window_, store_, chooser_,
                            [](const std::string &, const std::string &label, bool) {
                                // Counts bytes, not characters. A label of 31 bytes passes; the
                                // 40-byte labels used further down are refused and have to turn up
                                // in the import's count of skipped folders.
                                return !label.empty() && label.size() <= 31;
                            });
    }

    // Does not take store_->mutex. A caller whose access could overlap with a worker has to hold
    // the lock itself.
    db::Database &db() { return store_->db; }

    // Raises a callback whose worker asks for a file and waits for what it posts; a cancelled
    // dialog posts nothing, so the wait ends once the dialog was asked and the events drained.
    void run(const std::function<void()> &raise, std::optional<fs::path> answer) {
        const bool cancels = !answer;
        chooser_->next = std::move(answer);
        // Taken before the callback is raised, so that questions from earlier runs in the same
        // test do not count as this one's.
        const size_t asked = chooser_->asked.size();
        // Mode 0 is the mark for "nothing posted yet": the loop below takes another value as the
        // worker's result. Clearing the message keeps text from an earlier transfer from
        // satisfying a check on this one.
        window_.set_backup_mode(0);
        window_.set_backup_message({});
        raise();
        const auto deadline = std::chrono::steady_clock::now() + WORKER_BOUND;
        bool posted = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // The worker's question and its result reach the window through this thread's event
            // queue. Blocking here instead of pumping would leave the worker waiting for an
            // answer.
            QCoreApplication::processEvents();
            if (window_.get_backup_mode() != 0) {
                posted = true;
                break;
            }
            // Comes after the mode check, so a cancelled run that posted something all the same
            // leaves with its mode set and the caller's checks can see it.
            if (cancels && chooser_->asked.size() > asked) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Fails only when there was neither a question nor a result. A run that asked but posted
        // nothing before the deadline is left to the caller's checks, which then find the cleared
        // message.
        if (!posted && chooser_->asked.size() == asked)
            ADD_FAILURE() << "the worker neither asked nor posted";
        // Keeps pumping for at least 40 ms (20 rounds of 2 ms), so that events queued behind the
        // mode change, or after a cancelled dialog, are delivered before the caller looks at the
        // window.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Starts an import with the given file as the dialog's answer. In these tests it ends in mode
    // 2 (a question to confirm), 5 (the decrypt page) or 3 (a result, here a refusal).
    void pick(const fs::path &file) {
        run([&] { window_.invoke_backup_import_pick(); }, file);
    }
    // Raises an import's confirmation and waits for its outcome, which the store's writer thread
    // posts.
    void finish_import(const std::function<void()> &raise) {
        raise();
        const auto deadline = std::chrono::steady_clock::now() + WORKER_BOUND;
        // Relies on the importing flag being set by the time raise() returns. If it is false at
        // that point, the loop is skipped and the call returns at once, as it may when no file is
        // pending.
        while (window_.get_backup_importing() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(window_.get_backup_importing()) << "the import's outcome never arrived";
    }
    // Goes on with the file left pending by the last pick(). It does not reset mode or message as
    // run() does, so a mode of 0 afterwards was set by the confirmation itself.
    void confirm() {
        finish_import([&] { window_.invoke_backup_import_confirm(); });
    }
    // The counterpart of confirm() for an encrypted file. The passphrase goes in as an argument;
    // the window's own passphrase field is not filled in here.
    void decrypt(const QString &passphrase) {
        finish_import([&] { window_.invoke_backup_import_decrypt(passphrase); });
    }
    fs::path file(const std::string &name, const std::string &bytes) {
        const fs::path path = dir_.path() / name;
        write_file(path, bytes);
        return path;
    }
    std::string message() const { return window_.get_backup_message().toStdString(); }
    // Lists folders and connections together in row order, without their depth, so an original and
    // its imported copy show up as two equal names.
    std::vector<std::string> tree_names() const {
        std::vector<std::string> names;
        for (const ServerNode &row : window_.servers_rows()) names.push_back(row.name.toStdString());
        return names;
    }
    // The stored folder carries the UTC date after "Imported", while the question shown before the
    // import names it without a date.
    std::string imported_folder() const { return "Imported " + db::transfer::utc_date_text(); }

    // Members are destroyed in reverse order, so the directory goes last, after the window whose
    // workers may still touch the store and after the fixture's hold on the store file within it.
    // Keep it first.
    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    std::shared_ptr<ScriptedChooser> chooser_;
};

TEST_F(Transfer, ExportWritesAPrivateFileThatReadsBack) {
    // A parent of -1 puts the folder at the top level; the id returned is what the connection
    // below uses as its parent.
    const int32_t folder = db().add_folder("Work", -1).value();
    ASSERT_TRUE(db().set_folder_expanded(folder, true).ok());
    ASSERT_TRUE(db().add_server_with_protocol("Jump", folder, "SSH").ok());
    // The file it replaces was readable by everybody.
    const fs::path target = file("backup.json", "old");
    fs::permissions(target, fs::perms(0644));

    run([&] { window_.invoke_backup_export(); }, target);
    ASSERT_EQ(chooser_->asked.size(), 1u);
    const app::transfer::FileQuestion &question = chooser_->asked[0];
    EXPECT_EQ(question.kind, app::transfer::FileQuestion::Kind::Save);
    EXPECT_EQ(question.title, "Export connections");
    EXPECT_EQ(question.suggested_name.toStdString(), db::transfer::default_file_name());
    EXPECT_EQ(message(), EXPORTED);
    EXPECT_EQ(window_.get_backup_mode(), 3);
    // The target had mode 0644 before the export, so 0600 shows that the new file does not take
    // over the permissions of the one it replaces.
    EXPECT_EQ(mode_bits(target), 0600u);
    auto read_back = Backup::parse(read_file(target));
    ASSERT_TRUE(read_back.ok()) << read_back.error().display_text();
    // Compares parsed content with a fresh export of the same store, so the check does not depend
    // on the layout of the JSON text.
    EXPECT_EQ(*read_back, db::transfer::export_backup(db()).value());
    // Counts directory entries: home and backup.json make 2. A temporary file left behind by the
    // export would make it 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
        << "only home and the backup";

    // A bare file name goes to the current directory.
    const fs::path cwd = fs::current_path();
    // The current directory has to stay changed until run() returns, since the worker uses the
    // relative path in the meantime. It belongs to the whole process, so it is put back before the
    // checks.
    fs::current_path(dir_.path());
    run([&] { window_.invoke_backup_export(); }, fs::path("bare.json"));
    fs::current_path(cwd);
    EXPECT_EQ(message(), EXPORTED);
    EXPECT_TRUE(Backup::parse(read_file(dir_.path() / "bare.json")).ok());
}

TEST_F(Transfer, ExportFailuresAndCancelsChangeNothing) {
    // Cancelled: nothing written, nothing shown.
    run([&] { window_.invoke_backup_export(); }, std::nullopt);
    run([&] { window_.invoke_backup_export_encrypted("pw"); }, std::nullopt);
    // run() starts from mode 0 and an empty message, so finding both unchanged means that the
    // cancelled export posted nothing.
    EXPECT_EQ(window_.get_backup_mode(), 0);
    EXPECT_EQ(message(), "");

    // A folder that cannot be written to (here: one that does not exist), and a target that is a
    // directory: the failure text, the target as it was, no temporary file.
    run([&] { window_.invoke_backup_export(); }, dir_.path() / "missing" / "b.json");
    EXPECT_EQ(message(), EXPORT_FAILED);
    const fs::path folder = dir_.path() / "folder.json";
    // Left empty on purpose: the checks below would notice if the export had replaced the
    // directory or put something into it.
    fs::create_directory(folder);
    run([&] { window_.invoke_backup_export(); }, folder);
    EXPECT_EQ(message(), EXPORT_FAILED);
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
    // Home and folder.json make 2. This also covers the first failure, because creating the
    // "missing" folder for it would add a third entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
        << "only home and the folder";

    // A passphrase of blanks only is refused.
    const size_t asked = chooser_->asked.size();
    // The chooser still has a usable path ready, so a passphrase wrongly accepted would produce
    // e.json and a new question. Blanks are refused only when there is nothing else: the encrypted
    // export test uses " pass word ".
    run([&] { window_.invoke_backup_export_encrypted("   "); }, dir_.path() / "e.json");
    EXPECT_EQ(message(), EXPORT_FAILED);
    EXPECT_FALSE(fs::exists(dir_.path() / "e.json"));
    EXPECT_EQ(chooser_->asked.size(), asked) << "refused before a place was asked for";
}

// What a folder holds, by name, with the bytes of each file.
std::map<std::string, std::string> contents(const fs::path &folder) {
    // Keys are paths relative to the folder, and subfolders get an empty string. Comparing two
    // such maps shows added, removed and changed files in one step.
    std::map<std::string, std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        found[entry.path().lexically_relative(folder)] =
            entry.is_regular_file() ? read_file(entry.path()) : "";
    return found;
}

// No export writes into the program's data directory, whatever name the chosen file has: the
// store, the key or a new file there, through a linked or a mounted name of the directory, or a
// link elsewhere to one of its files. The reason names the file and the folder, and nothing in the
// folder changes.
TEST_F(Transfer, AnExportNeverWritesIntoTheProgramsOwnFiles) {
    const fs::path data = dir_.path() / "home" / "data" / "quintaris";
    // A password is saved first because the cases below need a credentials.key that really exists,
    // both as a target and to be hard-linked.
    ASSERT_TRUE(db().update_server_password(db().add_server("Desk", -1).value(), "pw"));
    ASSERT_TRUE(fs::exists(data / "credentials.key"));
    fs::create_directory_symlink(data, dir_.path() / "linked");
    // A bind mount is a second path to the same directory that resolving symbolic links does not
    // lead back to the first, so comparing resolved paths alone would not recognise it.
    const peers::BindMount mounted(data);
    // A hard link has no target to follow. Only the identity of the file itself tells that
    // key.json is the program's key.
    fs::create_hard_link(data / "credentials.key", dir_.path() / "key.json");
    fs::create_symlink(data / db::STORE_FILE_NAME, dir_.path() / "store.json");
    // Taken once the password is stored and the links are in place, so a later difference can come
    // only from the exports.
    const auto before = contents(data);
    struct Case {
        fs::path chosen;
        // Selects the expected reason: true for a name elsewhere that is one of the program's
        // files, false for a path inside the directory, including one reached through the linked
        // or mounted name.
        bool linked;
    };
    const Case cases[] = {
        {data / db::STORE_FILE_NAME, false},
        {data / "credentials.key", false},
        {data / "backup.json", false},
        {dir_.path() / "linked" / db::STORE_FILE_NAME, false},
        {mounted.path() / "credentials.key", false},
        {dir_.path() / "key.json", true},
        {dir_.path() / "store.json", true},
    };
    for (const Case &c : cases) {
        // Both kinds of export are tried on the 7 paths, 14 runs in total, since a guard in just
        // one of them would leave the other able to overwrite the key.
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(c.chosen.string() + (encrypted ? " (encrypted)" : ""));
            run(
                [&] {
                    if (encrypted)
                        window_.invoke_backup_export_encrypted("pw");
                    else
                        window_.invoke_backup_export();
                },
                c.chosen);
            EXPECT_EQ(window_.get_backup_mode(), 3);
            // The message has to name the path as it was chosen, not the place it resolves to, so
            // that the user recognises it.
            EXPECT_TRUE(message().starts_with("Nothing was exported: " + c.chosen.string() +
                                              (c.linked ? " leads to" : " is in the folder")))
                << message();
            // Compared after each run rather than once at the end, so the trace names the export
            // that changed something.
            EXPECT_EQ(contents(data), before);
        }
    }
    // The loop checks only how the message begins. This run and the next compare the complete
    // text, one for each of the two reasons.
    run([&] { window_.invoke_backup_export(); }, data / db::STORE_FILE_NAME);
    EXPECT_EQ(message(), "Nothing was exported: " + (data / db::STORE_FILE_NAME).string() +
                             " is in the folder where Quintaris keeps its own files, " + data.string() +
                             ", which holds its connection store and the key of the passwords it keeps on "
                             "this computer. Choose a file outside that folder.");
    run([&] { window_.invoke_backup_export(); }, dir_.path() / "key.json");
    EXPECT_EQ(message(), "Nothing was exported: " + (dir_.path() / "key.json").string() +
                             " leads to one of Quintaris's own files in " + data.string() +
                             ", which holds its connection store and the key of the passwords it keeps on "
                             "this computer. Choose another file.");
    // Replacing a chosen name would show here even with the data directory unchanged: store.json
    // would become a regular file, and the link count of the key would drop from 2 to 1.
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "store.json"));
    EXPECT_EQ(fs::hard_link_count(dir_.path() / "key.json"), 2u);
}

TEST_F(Transfer, AStoreBeyondTheFormatIsRefusedBeforeAnythingIsAsked) {
    // The recursion starts at 1 and adds rows while i is below 5001, so it inserts 5001 top-level
    // connections. That is one more than the limit of 5000, hence "Delete 1 entry" in the expected
    // text.
    db().connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
        "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
        "SELECT 'c' || i, 0, 0, 1, -1, i FROM n");
    for (auto raise :
         std::vector<std::function<void()>>{[&] { window_.invoke_backup_export(); },
                                            [&] { window_.invoke_backup_export_encrypted("pw"); }}) {
        run(raise, dir_.path() / "big.json");
        EXPECT_EQ(
            message(),
            "Your connections count 5001 entries, more than the 5000 a backup file can hold, so nothing "
            "was exported. Delete 1 entry (a folder counts as one) and export again.");
        EXPECT_EQ(window_.get_backup_mode(), 3);
    }
    // Covers both exports. Each had a path ready in the chooser, so an empty list means that the
    // refusal came before the dialog and not from a cancel.
    EXPECT_TRUE(chooser_->asked.empty());
    EXPECT_FALSE(fs::exists(dir_.path() / "big.json"));
}

TEST_F(Transfer, EncryptedExportDecryptsIntoANewFolder) {
    const int32_t folder = db().add_folder("Lab", -1).value();
    ASSERT_TRUE(db().add_server_with_protocol("Box", folder, "VNC").ok());
    const fs::path sealed = dir_.path() / "secret.bin";
    // The blanks at both ends are part of the passphrase: further down "pass word" fails on this
    // file and " pass word " opens it.
    run([&] { window_.invoke_backup_export_encrypted(" pass word "); }, sealed);
    ASSERT_EQ(chooser_->asked.size(), 1u);
    EXPECT_EQ(chooser_->asked[0].title, "Export encrypted connections");
    EXPECT_EQ(chooser_->asked[0].suggested_name.toStdString(), db::transfer::default_encrypted_file_name());
    EXPECT_EQ(message(), EXPORTED_ENCRYPTED);
    EXPECT_EQ(mode_bits(sealed), 0600u);

    // Recognised by its content under any name; the decrypt page opens with an empty field.
    window_.set_backup_passphrase("stale");
    pick(sealed);
    EXPECT_EQ(chooser_->asked.back().title, "Import connections");
    EXPECT_EQ(window_.get_backup_mode(), 5);
    EXPECT_EQ(window_.get_backup_passphrase(), "");

    // A wrong passphrase uses the pending file up.
    decrypt("pass word");
    EXPECT_EQ(message(), "Decryption failed. Please check your passphrase and try again.");
    EXPECT_EQ(window_.get_backup_mode(), 3);
    // The passphrase is right this time, but the failed attempt has already used the file up. The
    // dialog closes with mode 0 and nothing is imported; a new pick is needed.
    decrypt(" pass word ");
    EXPECT_EQ(window_.get_backup_mode(), 0);

    pick(sealed);
    // Fills the field as typing would. decrypt() passes its own argument and the pick opened the
    // page with an empty field, so without this line the later check for an empty field would
    // prove nothing.
    window_.set_backup_passphrase(" pass word ");
    decrypt(" pass word ");
    EXPECT_EQ(message(),
              "Decrypted and imported 1 folder, 0 RDP connections, 0 SSH connections and 1 VNC connection.");
    EXPECT_EQ(window_.get_backup_mode(), 3);
    EXPECT_EQ(window_.get_backup_passphrase(), "") << "the passphrase goes once it was used";
    // The import adds a second "Lab" inside the new folder and leaves the first alone. What lies
    // inside the two "Lab" folders is not among the rows, so it is the message that shows the VNC
    // connection was imported.
    EXPECT_EQ(tree_names(), (std::vector<std::string>{"Lab", imported_folder(), "Lab"}));
}

TEST_F(Transfer, PickedFilesAreRecognisedAndDescribed) {
    // Builds a valid backup of one folder and two connections inside it. Its text serves for
    // several cases, so that only the file name or the size differs between them.
    Backup two;
    two.format = "quintaris-backup";
    two.format_version = 1;
    db::transfer::BackupItem folder;
    folder.ref = 1;
    folder.is_folder = true;
    folder.name = "quintaris-encrypted-backup";  // the marker in the text is no envelope
    db::transfer::BackupItem rdp;
    rdp.ref = 2;
    rdp.parent_ref = 1;
    rdp.name = "Desk";
    // The connection is added twice, so the copy needs a ref of its own. The refs end up as 1, 2
    // and 3, with both connections still pointing to parent 1.
    two.items = {folder, rdp, rdp};
    two.items[2].ref = 3;
    const std::string plain = two.to_json_pretty();
    const std::string plain_question =
        "Add 1 folder, 2 RDP connections, 0 SSH connections and 0 VNC connections to a new \"Imported\" "
        "folder?\n\n" +
        std::string(BACKUP_NOTE);
    const std::string not_valid = "That backup file is damaged or not valid, so nothing was imported.";

    struct Case {
        std::string name;
        std::string bytes;
        int mode;
        std::string message;
    };
    // Names and contents are mixed on purpose. A backup is recognised by its content, even as .txt
    // or without an extension, while "office.RDP" shows that the case of a profile's extension
    // does not matter. The padding of big.json is trailing blanks, which leave the JSON valid, so
    // size is its only fault. Format version 2 is reported as newer, version 0 as not valid.
    const Case cases[] = {
        {"backup.JSON", plain, 2, plain_question},
        {"backup.txt", plain, 2, plain_question},
        {"noext", plain, 2, plain_question},
        {"big.json", plain + std::string(db::transfer::MAX_BACKUP_BYTES, ' '), 3,
         "That file could not be read or is too large."},
        {"newer.json", R"({"format":"quintaris-backup","format_version":2,"items":[]})", 3,
         "That backup was made by a newer version of Quintaris. Please update the app and try again."},
        {"zero.json", R"({"format":"quintaris-backup","format_version":0,"items":[]})", 3, not_valid},
        {"other.json", R"({"name":"package","version":"1.0.0"})", 3, "That file is not a Quintaris backup."},
        {"garbage.quinbackup", "\x89PNG\r\n\x1a\n", 3, "That file is not a Quintaris backup."},
        {"broken.json", "{\"format\":\"quintaris-encrypted-backup\",\"salt\":\"\xff\xfe\"}", 3,
         "Corrupt encrypted backup file (non-UTF8)."},
        {"office.RDP", "full address:s:10.0.0.5\r\n", 2,
         "Add 0 folders, 1 RDP connection, 0 SSH connections and 0 VNC connections to a new \"Imported\" "
         "folder?\n\n" +
             std::string(PROFILE_NOTE)},
        {"empty.rdp", "", 3, "Failed to parse .rdp file: Empty or invalid file content"},
        {"photo.rdp", "\x89PNG\r\n\x1a\n\x00\x00", 3,
         "Failed to parse .rdp file: No connection found: the file names no server"},
        {"jump.remmina", "[remmina]\nserver=10.0.0.9\nprotocol=SSH\n", 2,
         "Add 0 folders, 0 RDP connections, 1 SSH connection and 0 VNC connections to a new \"Imported\" "
         "folder?\n\n" +
             std::string(PROFILE_NOTE)},
        {"files.remmina", "[remmina]\nserver=10.0.0.9\nprotocol=SFTP\n", 3,
         "Failed to parse Remmina profile: Unsupported protocol: only RDP, VNC and SSH connections can be "
         "imported"},
        {"hosts.csv", "name,port\nx,1\n", 3,
         "Failed to parse CSV: Invalid CSV header: expected name, protocol, host, port, username"},
        {"header.csv", "name,host\n", 3,
         "Failed to parse CSV: No connection found: the file names no server"},
        {"big.csv", "host\n" + std::string(db::transfer::MAX_BACKUP_BYTES, 'h'), 3,
         "That file could not be read or is too large."},
    };
    // No case is confirmed. A file left pending by one pick must not influence the next, and the
    // check for empty rows after the loop shows that previewing alone stores nothing.
    for (const Case &c : cases) {
        pick(file(c.name, c.bytes));
        EXPECT_EQ(window_.get_backup_mode(), c.mode) << c.name;
        EXPECT_EQ(message(), c.message) << c.name;
    }
    // A path that does not exist and one that is a directory get the same message as a file over
    // the limit.
    pick(dir_.path() / "missing.json");
    EXPECT_EQ(message(), "That file could not be read or is too large.");
    pick(dir_.path());
    EXPECT_EQ(message(), "That file could not be read or is too large.");
    EXPECT_TRUE(window_.servers_rows().empty()) << "nothing is imported before a confirmation";

    const app::transfer::FileQuestion &question = chooser_->asked.back();
    EXPECT_EQ(question.kind, app::transfer::FileQuestion::Kind::Open);
    ASSERT_EQ(question.filters.size(), 5u);
    // The first filter takes in all the importable extensions together. A new import format has to
    // be added here as well.
    EXPECT_EQ(question.filters[0].extensions, (QStringList{"json", "quinbackup", "rdp", "remmina", "csv"}));
}

TEST_F(Transfer, ConfirmingImportsOnceAndShowsTheTreeAtOnce) {
    ASSERT_TRUE(db().add_server("Existing", -1).ok());
    // The table uses semicolons, has its columns in another order and gives one protocol in lower
    // case. The quoted name contains the separator, so splitting the line without regard to quotes
    // would shift the address into the wrong column.
    pick(file("people.csv", "name;host;protocol\n\"Office; 3rd floor\";10.0.0.1;rdp\nJump;10.0.0.2;SSH\n"));
    ASSERT_EQ(window_.get_backup_mode(), 2);
    confirm();
    EXPECT_EQ(message(), "Imported 0 folders, 1 RDP connection, 1 SSH connection and 0 VNC connections.");
    EXPECT_EQ(window_.get_backup_mode(), 3);
    // The rows are read straight after the import with no reload in between, so the import itself
    // has to bring the tree up to date.
    EXPECT_EQ(tree_names(),
              (std::vector<std::string>{"Existing", imported_folder(), "Office; 3rd floor", "Jump"}));
    // The first confirmation used the pending file up. A second one only closes the dialog, and
    // the count stays at 4 rows: the existing entry, the new folder and its two connections.
    confirm();
    EXPECT_EQ(window_.get_backup_mode(), 0) << "nothing was pending any more";
    EXPECT_EQ(window_.servers_rows().size(), 4u);
}

TEST_F(Transfer, RefusedSharedFoldersAreCountedInTheResult) {
    const std::string imported_three =
        "Imported 0 folders, 3 RDP connections, 0 SSH connections and 0 VNC connections.";
    struct Case {
        std::vector<std::string> labels;  // of the three connections' shares; "" for a share without a folder
        std::string message;
    };
    // The cases give 0, 1 and 2 refused labels, which covers the missing, singular and plural
    // forms of the note. The number of imported connections stays at 3, because a refused share is
    // dropped without its connection.
    const Case cases[] = {
        {{"Data", "", ""}, imported_three},
        {{std::string(40, 'L'), "", "Data"},
         imported_three + "\n\n1 shared folder could not be restored on this computer and was skipped."},
        {{std::string(40, 'L'), std::string(40, 'L'), ""},
         imported_three + "\n\n2 shared folders could not be restored on this computer and were skipped."},
    };
    for (const Case &c : cases) {
        Backup backup;
        backup.format = "quintaris-backup";
        backup.format_version = 1;
        for (uint32_t ref = 1; ref <= 3; ++ref) {
            const std::string &label = c.labels[ref - 1];
            db::transfer::BackupItem item;
            item.ref = ref;
            item.name = "d" + std::to_string(ref);
            // An empty label stands for a share without a folder: it gets an empty path and a
            // default label, and it must not be counted as skipped.
            item.share = db::transfer::BackupShare{label.empty() ? "" : "/srv",
                                                   label.empty() ? "Quintaris" : label, true};
            backup.items.push_back(item);
        }
        // The same file is rewritten in each round and the store is not emptied, so the imports
        // pile up. The message has to count the current file alone.
        pick(file("shares.json", backup.to_json_pretty()));
        confirm();
        EXPECT_EQ(message(), c.message);
    }
}

// The import refusal for a store that would no longer fit a backup file.
std::string too_many_entries(size_t entries) {
    return "Importing this would bring your connections to " + std::to_string(entries) +
           " entries, more than the 5000 a backup file can hold, so nothing was imported.";
}
// The 17 levels are the 16 in the file plus the new folder they would be placed under.
const char *const NESTED_TOO_DEEP =
    "Importing this would nest folders 17 levels deep, more than the 16 a backup file can hold, so nothing "
    "was imported.";

// Makes a header and the given number of rows with distinct names. The caller works out the total,
// since the import adds a folder of its own on top of the rows.
std::string csv_rows(size_t rows) {
    std::string text = "name,host\n";
    for (size_t i = 0; i < rows; ++i) text += "h" + std::to_string(i) + ",10.0.0.1\n";
    return text;
}

// SSH connections with the longest key path an import keeps: about 4.8 KB each in the file.
Backup long_key_paths(uint32_t count) {
    std::vector<db::transfer::BackupItem> items;
    for (uint32_t ref = 1; ref <= count; ++ref) {
        items.push_back(backup_test::connection(ref, std::nullopt, "SSH"));
        items.back().ssh = db::transfer::BackupSsh{std::string(4096, 'k'), "", 30, false};
    }
    return backup_test::document(std::move(items));
}

TEST_F(Transfer, WhatTheStoreCouldNotBackUpIsRefusedBeforeAnythingIsWritten) {
    // At the preview, into a store with an entry: a table of more rows than a backup holds, and
    // folders nested one level too deep under the new folder.
    ASSERT_TRUE(db().add_server("here", -1).ok());
    pick(file("big.csv", csv_rows(6000)));
    EXPECT_EQ(window_.get_backup_mode(), 3);
    // The 6000 rows, the entry already in the store and the new folder make 6002.
    EXPECT_EQ(message(), too_many_entries(6002));
    pick(file("deep.json", backup_test::folder_chain(16).to_json_pretty()));
    EXPECT_EQ(window_.get_backup_mode(), 3);
    EXPECT_EQ(message(), NESTED_TOO_DEEP);
    // A refused preview leaves nothing pending, so confirming changes the mode from 3 to 0 without
    // importing.
    confirm();
    EXPECT_EQ(window_.get_backup_mode(), 0) << "nothing was offered";

    // The store is looked at again when the import is confirmed.
    pick(file("fills.csv", csv_rows(5000 - 2)));
    // 4998 rows, the existing entry and the new folder make exactly 5000, which is still accepted.
    // The entry added next takes the total to 5001, so the confirmation has to refuse what the
    // preview allowed.
    ASSERT_EQ(window_.get_backup_mode(), 2) << message();
    ASSERT_TRUE(db().add_server("made meanwhile", -1).ok());
    confirm();
    EXPECT_EQ(message(), too_many_entries(5001));
    EXPECT_EQ(window_.get_backup_mode(), 3);
    {
        // The 2 nodes are the entries made by the test itself. A refused import must not leave
        // even its new folder behind.
        std::lock_guard lock(store_->mutex);
        EXPECT_EQ(db().get_all_nodes().value().size(), 2u);
    }

    // Entries that would pass 5 MiB beside the store's, though each file fits on its own.
    pick(file("keys.json", long_key_paths(600).to_json_pretty()));
    confirm();
    ASSERT_EQ(message(), "Imported 0 folders, 0 RDP connections, 600 SSH connections and 0 VNC connections.");
    // At about 4.8 KB a connection, one file is about 2.9 MB and fits, but two come to about 5.8
    // MB, over the limit of 5242880 bytes. The count of entries stays far below 5000, so size is
    // the reason for this refusal.
    pick(file("more keys.json", long_key_paths(600).to_json_pretty()));
    EXPECT_EQ(window_.get_backup_mode(), 3);
    EXPECT_TRUE(
        message().starts_with("Importing this would leave your connections too large for a backup "
                              "file: they would make a plain backup file of "))
        << message();
    EXPECT_TRUE(
        message().ends_with(" bytes, more than the 5242880 bytes (5 MiB) one can hold, so nothing was "
                            "imported."))
        << message();
}

// Each export is measured by the file it writes. Names and addresses as renames and the inspector
// leave them take the encrypted file of 5000 entries past 5 MiB: that export is refused with its
// own size, before anything is asked, while the plain file is written and restores into an empty
// store.
TEST_F(Transfer, EachExportIsMeasuredByTheFileItWrites) {
    // Each row is padded with 230 characters in the name and 220 in the address. The limit of
    // 5242880 bytes over 5000 entries leaves about 1048 bytes for each, and the padding brings the
    // total close to it.
    db().connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position, ip) "
        "SELECT 'Loopback desktop ' || i || ' ' || substr(hex(zeroblob(120)), 1, 230), 0, 0, 1, -1, i, "
        "'host-' || i || '.' || substr(hex(zeroblob(120)), 1, 220) FROM n");
    const db::transfer::BackupReach reach = db::transfer::reach_of(db::transfer::read_tree(db()).value());
    // These two conditions carry the test: the same store has to fit as a plain file and not as an
    // encrypted one. If the format changes size, adjust the padding above until both hold again.
    ASSERT_LE(reach.plain_bytes, db::transfer::MAX_BACKUP_BYTES);
    ASSERT_GT(reach.encrypted_bytes, db::transfer::MAX_BACKUP_BYTES);

    const fs::path sealed = dir_.path() / "sealed.json";
    run([&] { window_.invoke_backup_export_encrypted("pw"); }, sealed);
    EXPECT_EQ(message(),
              "Your connections would make an encrypted backup file of " +
                  std::to_string(reach.encrypted_bytes) +
                  " bytes, more than the 5242880 bytes (5 MiB) one can hold, so nothing was exported.");
    EXPECT_TRUE(chooser_->asked.empty());
    EXPECT_FALSE(fs::exists(sealed));

    const fs::path plain = dir_.path() / "plain.json";
    run([&] { window_.invoke_backup_export(); }, plain);
    ASSERT_EQ(message(), EXPORTED);
    // The size worked out beforehand has to match the written file to the byte, because exports
    // are refused on the strength of that figure.
    EXPECT_EQ(fs::file_size(plain), reach.plain_bytes);
    // The store is emptied first because the limits are applied differently there. The 5000
    // entries and the new folder make 5001, which would be refused beside existing entries but is
    // accepted into an empty store.
    db().connection().exec("DELETE FROM servers");
    pick(plain);
    ASSERT_EQ(window_.get_backup_mode(), 2) << message();
    finish_import([&] { window_.invoke_backup_import_confirm(); });
    EXPECT_EQ(message(),
              "Imported 0 folders, 5000 RDP connections, 0 SSH connections and 0 VNC connections.");
}

// Every file the export writes is restored into an empty store, plain and encrypted, even at the
// deepest nesting a backup holds; the restored store, its "Imported" folder on top, is told why it
// cannot be exported again before anything is asked.
TEST_F(Transfer, EveryExportedFileIsRestoredIntoAnEmptyStore) {
    // Each new folder's id becomes the parent of the next, so f1 to f16 form a single chain 16
    // levels deep.
    int32_t parent = -1;
    for (int level = 1; level <= 16; ++level)
        parent = db().add_folder("f" + std::to_string(level), parent).value();
    const fs::path plain = dir_.path() / "deepest.json";
    const fs::path sealed = dir_.path() / "deepest.quinbackup";
    run([&] { window_.invoke_backup_export(); }, plain);
    ASSERT_EQ(message(), EXPORTED);
    run([&] { window_.invoke_backup_export_encrypted("pw"); }, sealed);
    ASSERT_EQ(message(), EXPORTED_ENCRYPTED);
    for (const fs::path &backup : {plain, sealed}) {
        SCOPED_TRACE(backup.filename());
        {
            // Emptied again for each of the two files, since the second restore would otherwise
            // meet the folders left by the first and be held to the limit on depth.
            std::lock_guard lock(store_->mutex);
            db().connection().exec("DELETE FROM servers");
        }
        pick(backup);
        // The two files take different routes: the plain one is confirmed from mode 2, the
        // encrypted one is decrypted from mode 5. Their results differ only in the opening words.
        if (backup == plain) {
            ASSERT_EQ(window_.get_backup_mode(), 2) << message();
            confirm();
        } else {
            ASSERT_EQ(window_.get_backup_mode(), 5) << message();
            decrypt("pw");
        }
        EXPECT_EQ(message(), std::string(backup == plain ? "Imported" : "Decrypted and imported") +
                                 " 16 folders, 0 RDP connections, 0 SSH connections and 0 VNC connections.");
    }
    const size_t asked = chooser_->asked.size();
    // The last restore left the 16 levels under an "Imported" folder, 17 in total. The export is
    // therefore refused with no new question, although the import itself was allowed.
    run([&] { window_.invoke_backup_export(); }, dir_.path() / "again.json");
    EXPECT_EQ(
        message(),
        "Your folders are nested 17 levels deep, more than the 16 a backup file can hold, so nothing was "
        "exported. Move what lies deeper up and export again.");
    EXPECT_EQ(chooser_->asked.size(), asked);
}

// Whichever importer brings it, a name that draws nothing (a combining mark with no base, the
// annotation characters) is stored as "Unnamed"; marks on a base are kept.
TEST_F(Transfer, ImportedNamesThatDrawNothingAreStoredAsUnnamed) {
    pick(file("hosts.csv",
              "name,host\n\u0301,10.0.0.1\n\uFFF9\uFFFA\uFFFB,10.0.0.2\ncafe\u0301,10.0.0.3\n"));
    confirm();
    pick(file("desk.remmina", "[remmina]\nname= \u0301\nserver=10.0.0.4\nprotocol=RDP\n"));
    confirm();
    // The content of this file names no connection, so the name comes from the file name, which is
    // just a combining mark before the extension.
    pick(file("\u0301.rdp", "full address:s:10.0.0.5\n"));
    confirm();
    const std::vector<std::string> names = tree_names();
    // The four are two rows of the table, the profile whose name is a blank and a mark, and the
    // file named with a mark alone. The third row keeps its accent because the mark has a letter
    // before it.
    EXPECT_EQ(std::ranges::count(names, "Unnamed"), 4) << testing::PrintToString(names);
    EXPECT_EQ(std::ranges::count(names, "cafe\u0301"), 1);
}

TEST_F(Transfer, SshConnectionsWithNamesSshCannotTakeAreLeftOutAndSaidSo) {
    // The second row is left out for the characters in its user name. The backslash in the third
    // is no obstacle, because that connection is RDP and the rule concerns what ssh is given.
    pick(file("hosts.csv",
              "name,protocol,host,username\nok,SSH,10.0.0.1,first.last\nevil,SSH,10.0.0.2,root$(id)\n"
              "win,RDP,10.0.0.3,DOMAIN\\alice\n"));
    ASSERT_EQ(window_.get_backup_mode(), 2);
    // Shared by the question and the result, whose sentences differ only in "is" and "was" before
    // this text.
    const std::string why =
        " left out because its host, user name or jump host holds characters that ssh cannot be given "
        "safely.";
    EXPECT_EQ(message(),
              "Add 0 folders, 1 RDP connection, 1 SSH connection and 0 VNC connections to a new "
              "\"Imported\" folder?\n\n1 SSH connection is" +
                  why + "\n\n" + PROFILE_NOTE);
    confirm();
    EXPECT_EQ(message(),
              "Imported 0 folders, 1 RDP connection, 1 SSH connection and 0 VNC connections.\n\n"
              "1 SSH connection was" +
                  why);
    EXPECT_EQ(tree_names(), (std::vector<std::string>{imported_folder(), "ok", "win"}));
}

TEST_F(Transfer, NoStoreLockIsHeldWhileTheWindowIsWritten) {
    std::vector<bool> store_free;
    // Runs inside the window's change signals, so it tests the mutex at the very moment the window
    // is written. A failed attempt means that the lock is held while slots run, and a slot that
    // needs the store would then block.
    auto probe = [&] {
        const bool free = store_->mutex.try_lock();
        // Released at once, so that the import being observed can take the lock for its own work.
        if (free) store_->mutex.unlock();
        store_free.push_back(free);
    };
    QObject::connect(&window_, &MainWindow::backup_message_changed, probe);
    QObject::connect(&window_, &MainWindow::backup_mode_changed, probe);
    QObject::connect(window_.get_servers(), &QAbstractItemModel::rowsInserted, probe);
    QObject::connect(window_.get_servers(), &QAbstractItemModel::dataChanged, probe);
    pick(file("one.rdp", "full address:s:h\n"));
    confirm();
    EXPECT_EQ(window_.get_backup_mode(), 3);
    // Without this check the loop below would also pass if none of the signals had reached the
    // probe.
    ASSERT_FALSE(store_free.empty());
    for (bool free : store_free) EXPECT_TRUE(free);
}

// Keeps every question unanswered, as a dialog still open when the window goes.
class HeldChooser : public app::transfer::FileChooser {
public:
    // Kept beyond the life of the window, so that the test can still call the answers once nobody
    // is waiting for them.
    std::vector<Answer> held;
    void choose(MainWindow &, const app::transfer::FileQuestion &, Answer answer) override {
        held.push_back(std::move(answer));
    }
};

// An export or an import pick whose question is still open (or not yet put to the UI thread)
// when the window goes ends with the window: nothing is written, and the window's end does not
// wait on an answer that can no longer come.
TEST_F(Transfer, AQuestionOpenWhenTheWindowGoesEndsItsWorker) {
    db().add_server("Desk", -1).value();
    auto chooser = std::make_shared<HeldChooser>();
    // The first round lets both questions reach the chooser. The second destroys the window before
    // this test pumps an event, while the questions may still be on their way.
    for (bool asked : {true, false}) {
        // A window of its own, not the fixture's, because the test has to destroy it while workers
        // are waiting.
        auto window = std::make_unique<MainWindow>();
        app::transfer::wire(*window, store_, chooser,
                            [](const std::string &, const std::string &, bool) { return true; });
        window->invoke_backup_export();
        window->invoke_backup_import_pick();
        if (asked) {
            const auto deadline = std::chrono::steady_clock::now() + WORKER_BOUND;
            while (chooser->held.size() < 2 && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents();
            ASSERT_EQ(chooser->held.size(), 2u);
        }
        // Has to return although both answers are still held. A window that waited for its workers
        // without first releasing them from their questions would hang here.
        window.reset();
        // Pumps after the window is gone, so that a question left in the queue would be delivered
        // now and raise the count of 2 checked below.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(chooser->held.size(), 2u) << "no question reaches a window that is gone";
    // The dialog answers after all: there is no one left to write.
    const fs::path late = dir_.path() / "late.json";
    // Calls the answers of the export and of the import pick with a real path. The calls have to
    // be harmless without a window, and the export must not wake up and write the file.
    for (auto &answer : chooser->held) answer(late);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(late));
}

TEST_F(Transfer, ThePassphraseGoesOnceUsedOrClosed) {
    // The modes are set directly with no worker involved, so this checks the window's own rule:
    // pages 4 and 5 share one passphrase field, and mode 1 keeps it too.
    for (int page : {4, 5}) {
        window_.set_backup_mode(page);
        window_.set_backup_passphrase("typed");
        window_.set_backup_mode(page == 4 ? 5 : 4);
        EXPECT_EQ(window_.get_backup_passphrase(), "typed") << "kept between the two pages";
        window_.set_backup_mode(1);
        EXPECT_EQ(window_.get_backup_passphrase(), "typed") << "kept while \"Back\" shows the main page";
        window_.set_backup_mode(0);
        EXPECT_EQ(window_.get_backup_passphrase(), "") << "gone when the dialog closes from there";
        // Leaves each of the two pages directly for modes 0, 2 and 3. The field is filled again in
        // each round, because the previous departure has just cleared it.
        for (int leave : {0, 2, 3}) {
            window_.set_backup_mode(page);
            window_.set_backup_passphrase("typed");
            window_.set_backup_mode(leave);
            EXPECT_EQ(window_.get_backup_passphrase(), "") << page << " to " << leave;
        }
    }
}

}  // namespace
