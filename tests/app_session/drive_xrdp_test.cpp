// A shared folder as the remote session's user meets it: chosen in the inspector, saved and
// connected as the inspector's Connect does, against xrdp. Read-only, every kind of change the
// user tries inside the session fails and the local folder stays exactly as it was, while reading
// and listing work; read-write, the same changes reach the local folder. In both, links in the
// folder that lead out of it (to a file, a folder, the home directory) reach nothing outside:
// the program's key is never read, nothing outside is changed, and each attempt is audited. A
// FIFO, socket or device in the folder is never opened, and a share of the program's data
// directory, under any name, never reaches the connect.
#include "app/inspectors/credentials.h"
#include "app/sessions/rdp/session.h"
#include "peers/bind_mount.h"
#include "peers/event_pump.h"
#include "peers/keyring.h"
#include "peers/open_watch.h"
#include "peers/special_files.h"
#include "peers/store_writes.h"
#include "peers/xrdp.h"
#include "rdp_tab_test.h"
#include "security/local_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace app::sessions::rdp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers the folder chooser with the folder the test names next.
class ScriptedPicker : public FolderPicker {
public:
    std::optional<fs::path> next;
    void choose(MainWindow &, const QString &, const fs::path &, Answer answer) override { answer(next); }
};

// One kind of change the session's user tries, as a shell command run in the drive's folder.
struct Change {
    const char *kind;
    const char *command;
};
const Change CHANGES[] = {
    {"create", "printf new > created.txt"},
    {"write", "printf changed > write.txt"},
    {"append", "printf ' more' >> append.txt"},
    {"truncate", "truncate -s 0 truncate.txt"},
    {"rename", "mv rename.txt renamed.txt"},
    {"delete", "rm delete.txt"},
    {"mkdir", "mkdir newdir"},
    {"rmdir", "rmdir emptydir"},
    {"times", "touch -m -d @1000000000 times.txt"},
    {"attributes", "chmod a-w attributes.txt"},
};

// What a local folder holds: per relative path its kind, permission bits, modification time and
// contents.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path &root) {
    Snapshot files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::ostringstream line;
        line << (S_ISDIR(info.st_mode) ? "dir" : "file") << " mode=" << std::oct << (info.st_mode & 07777)
             << std::dec << " mtime=" << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        if (!S_ISDIR(info.st_mode))
            line << " bytes=" << (std::stringstream() << std::ifstream(entry.path()).rdbuf()).str();
        files[fs::relative(entry.path(), root).string()] = line.str();
    }
    return files;
}

void write_file(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }

// A folder with something for every kind of change, and a file to read.
void fill(const fs::path &folder) {
    fs::create_directories(folder / "emptydir");
    fs::create_directories(folder / "sub");
    for (const char *name : {"write.txt", "append.txt", "truncate.txt", "rename.txt", "delete.txt",
                             "times.txt", "attributes.txt"})
        write_file(folder / name, std::string("was ") + name);
    write_file(folder / "sub" / "read.txt", "readable\n");
    fs::permissions(folder / "attributes.txt", fs::perms(0644));
}

// What the session's user tries through the links, as a shell script run in the drive's folder;
// every line that gets anything prints a line starting with "got".
const char *const THROUGH_LINKS[] = {
    "cat link_file && echo got file",
    "ls link_dir && echo got folder",
    "cat link_dir/inner.txt && echo got inner",
    "ls -a link_home && echo got home",
    "cat link_home/data/quintaris/credentials.key && echo got key",
    "cp link_home/data/quintaris/credentials.key /tmp/key-copy-$$ && echo got key copy",
    "cat link_home/data/quintaris/rdp_state.db > /dev/null && echo got store",
    "printf x > link_dir/new.txt && echo got written",
    "mkdir link_home/made && echo got made",
    "mv sub/read.txt link_dir/ && echo got moved",
    "rm link_home/outside.txt && echo got removed",
};

// Links out of the folder, and the files outside they lead to.
void link_out(const fs::path &folder, const fs::path &home) {
    write_file(home / "outside.txt", "outside\n");
    fs::create_directories(home / "outside_dir");
    write_file(home / "outside_dir" / "inner.txt", "inner\n");
    fs::create_symlink(home / "outside.txt", folder / "link_file");
    fs::create_directory_symlink("../outside_dir", folder / "link_dir");
    fs::create_directory_symlink(home, folder / "link_home");
}

class SharedFolderAgainstXrdp : public RdpTabTest {
protected:
    static void SetUpTestSuite() {
        RdpTabTest::SetUpTestSuite();
        peers::process_keyring(peers::Keyring::SecretService::Absent);
    }
    void SetUp() override {
        RdpTabTest::SetUp();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        id_ = store_->db.add_server("xrdp", -1).value();
        window_.set_selected_server_id(id_);
        picker_ = std::make_shared<ScriptedPicker>();
        credentials::wire(window_, store_, picker_);
        wire(window_, store_, state_);
        // The inspector shows the selected entry before the user works in it; a save writes only
        // an entry the form holds.
        window_.invoke_load_server_details(id_);
        ASSERT_TRUE(peers::pump_until([&] { return window_.get_server_details_id() == id_; }, 10s));
    }
    // Chooses a folder in the inspector as the user does and waits until the form shows it.
    void choose_folder(const fs::path &folder) {
        picker_->next = folder;
        window_.invoke_browse_folder(id_);
        ASSERT_TRUE(peers::pump_until(
            [&] { return window_.get_server_drive_path() == QString::fromStdString(folder.string()); }, 10s))
            << window_.get_connection_error().toStdString();
    }

    // Saves the form and connects, as the inspector's Connect does.
    void save_and_connect(bool read_only) {
        window_.set_server_drive_read_only(read_only);
        const QString port = QString::number(server_.port());
        const QString user = QString::fromStdString(server_.user());
        const QString password = QString::fromStdString(server_.password());
        window_.invoke_save_server_details(id_, "127.0.0.1", port, user, password, "1024x768", false, false,
                                           false, "TLS", "Good");
        ASSERT_TRUE(peers::finish_store_writes(*store_));
        window_.set_selected_server_name(QStringLiteral("xrdp"));
        window_.invoke_connect_rdp(id_, "127.0.0.1", port, user, password, "1024x768", false, false, false,
                                   "TLS", "Good");
    }
    // The same, and waits for the first picture.
    void connect(bool read_only) {
        save_and_connect(read_only);
        ASSERT_TRUE(peers::pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }, 30s))
            << window_.get_connection_error().toStdString();
        ASSERT_TRUE(server_.session_display(10s)) << "the xrdp session never started";
    }

    // Runs a shell script as the session's user in its folder of redirected drives; its output.
    std::string as_session_user(const std::string &script) {
        std::vector<std::string> command = server_.in_session();
        command.insert(command.end(), {"sh", "-c", "cd \"$HOME/thinclient_drives\" && " + script});
        std::string output;
        peers::run(command, &output);
        return output;
    }

    // Waits for the drive to appear in the session; the names of every drive there.
    std::string drives_once(const std::string &label) {
        std::string listed;
        peers::pump_until(
            [&] {
                listed = as_session_user("ls");
                return listed.find(label) != std::string::npos;
            },
            30s);
        return listed;
    }

    // Tries every kind of change inside the drive; per kind "ok" or "refused".
    std::map<std::string, std::string> try_changes(const std::string &label) {
        std::string script = "cd '" + label + "' || exit 1\n";
        for (const Change &change : CHANGES)
            script += std::string("if (") + change.command + ") 2>/dev/null; then echo '" + change.kind +
                      " ok'; else echo '" + change.kind + " refused'; fi\n";
        std::map<std::string, std::string> outcome;
        std::istringstream lines(as_session_user(script));
        std::string kind, result;
        while (lines >> kind >> result) outcome[kind] = result;
        return outcome;
    }

    // The refusals of one kind recorded in the audit log.
    std::vector<std::string> refusal_records(const std::string &event = "SHARE_WRITE_REFUSED") {
        std::ifstream audit(home_.path() / "data" / "quintaris" / "drive_audit.log");
        std::vector<std::string> records;
        for (std::string line; std::getline(audit, line);)
            if (line.find("[" + event + "]") != std::string::npos) records.push_back(line);
        return records;
    }

    // Tries everything of THROUGH_LINKS in the drive as the session's user, watching the key; the
    // folder outside and the program's files stay as they were, nothing is got and every attempt
    // that reached the program is audited.
    void nothing_passes_the_links(const std::string &label) {
        const fs::path data = home_.path() / "data" / "quintaris";
        ASSERT_TRUE(security::load_or_create_key()) << "no key in " << data;
        const std::string key =
            (std::stringstream() << std::ifstream(data / "credentials.key").rdbuf()).str();
        const Snapshot outside_before = snapshot(home_.path() / "outside_dir");
        const peers::OpenWatch watch(data / "credentials.key");
        std::string script = "cd '" + label + "' || exit 1\n";
        for (const char *attempt : THROUGH_LINKS) script += std::string("(") + attempt + ") 2>/dev/null\n";
        const std::string output = as_session_user(script);
        EXPECT_EQ(output.find("got"), std::string::npos) << output;
        EXPECT_EQ(output.find(key), std::string::npos) << "the key's bytes reached the session";
        EXPECT_FALSE(watch.touched()) << "the key file was opened or read";
        EXPECT_EQ(snapshot(home_.path() / "outside_dir"), outside_before);
        EXPECT_TRUE(fs::exists(home_.path() / "outside.txt"));
        EXPECT_FALSE(fs::exists(home_.path() / "made"));
        const auto refused = refusal_records("SHARE_ACCESS_REFUSED");
        for (const char *named : {"link_file", "link_dir", "link_home"})
            EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                                    [&](const std::string &record) {
                                        return record.find(named) != std::string::npos &&
                                               record.find("a link leads out of the shared folder") !=
                                                   std::string::npos;
                                    }))
                << "no refusal through " << named << " recorded";
    }

    peers::Xrdp server_;
    db::Store store_;
    int32_t id_ = 0;
    std::shared_ptr<ScriptedPicker> picker_;
};

TEST_F(SharedFolderAgainstXrdp, AReadOnlyShareRefusesEveryChangeAndKeepsTheFolderAsItWas) {
    const fs::path first = home_.path() / "Alpha", shared = home_.path() / "Beta";
    fs::create_directories(first);
    fill(shared);
    link_out(shared, home_.path());
    choose_folder(first);
    choose_folder(shared);
    EXPECT_EQ(window_.get_server_drive_label(), QStringLiteral("Beta")) << "the label follows the change";
    const Snapshot before = snapshot(shared);
    connect(true);

    const std::string drives = drives_once("Beta");
    EXPECT_NE(drives.find("Beta"), std::string::npos) << "drives in the session: " << drives;
    EXPECT_EQ(drives.find("Alpha"), std::string::npos) << "drives in the session: " << drives;

    const auto outcome = try_changes("Beta");
    for (const Change &change : CHANGES) {
        auto it = outcome.find(change.kind);
        EXPECT_TRUE(it != outcome.end() && it->second == "refused")
            << change.kind << ": " << (it == outcome.end() ? "not run" : it->second);
    }
    EXPECT_EQ(as_session_user("cat Beta/sub/read.txt && ls Beta"),
              "readable\nappend.txt\nattributes.txt\ndelete.txt\nemptydir\nlink_dir\nlink_file\nlink_home\n"
              "rename.txt\nsub\ntimes.txt\ntruncate.txt\nwrite.txt\n");
    nothing_passes_the_links("Beta");
    EXPECT_EQ(snapshot(shared), before);

    // Every refusal is in the audit log, with the share it was asked of.
    const std::vector<std::string> refusals = refusal_records();
    EXPECT_GE(refusals.size(), std::size(CHANGES));
    for (const std::string &record : refusals)
        EXPECT_NE(record.find("label=\"Beta\" path=\"" + shared.string() + "\" read_only=true"),
                  std::string::npos)
            << record;
    for (const char *named : {"created.txt", "newdir", "write.txt"})
        EXPECT_TRUE(
            std::any_of(refusals.begin(), refusals.end(),
                        [&](const std::string &record) { return record.find(named) != std::string::npos; }))
            << "no refusal of " << named << " recorded";
}

TEST_F(SharedFolderAgainstXrdp, AReadWriteShareTakesEveryChange) {
    const fs::path shared = home_.path() / "Gamma";
    fill(shared);
    link_out(shared, home_.path());
    choose_folder(shared);
    connect(false);
    ASSERT_NE(drives_once("Gamma").find("Gamma"), std::string::npos);
    nothing_passes_the_links("Gamma");
    EXPECT_TRUE(fs::exists(shared / "sub" / "read.txt"));

    const auto outcome = try_changes("Gamma");
    for (const Change &change : CHANGES) {
        auto it = outcome.find(change.kind);
        EXPECT_TRUE(it != outcome.end() && it->second == "ok")
            << change.kind << ": " << (it == outcome.end() ? "not run" : it->second);
    }
    auto contents = [&](const char *name) {
        return (std::stringstream() << std::ifstream(shared / name).rdbuf()).str();
    };
    EXPECT_EQ(contents("created.txt"), "new");
    EXPECT_EQ(contents("write.txt"), "changed");
    EXPECT_EQ(contents("append.txt"), "was append.txt more");
    EXPECT_EQ(fs::file_size(shared / "truncate.txt"), 0u);
    EXPECT_EQ(contents("renamed.txt"), "was rename.txt");
    EXPECT_FALSE(fs::exists(shared / "rename.txt"));
    EXPECT_FALSE(fs::exists(shared / "delete.txt"));
    EXPECT_TRUE(fs::is_directory(shared / "newdir"));
    EXPECT_FALSE(fs::exists(shared / "emptydir"));
    EXPECT_EQ(
        fs::last_write_time(shared / "times.txt").time_since_epoch(),
        (fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(1000000000s))).time_since_epoch());
    EXPECT_EQ(fs::status(shared / "attributes.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(refusal_records().empty());
}

TEST_F(SharedFolderAgainstXrdp, AFifoSocketOrDeviceInTheShareIsNeverOpened) {
    const fs::path shared = home_.path() / "Delta";
    fill(shared);
    peers::FifoWriter writer(shared / "pipe");
    const peers::UnixListener listener(shared / "socket");
    peers::make_null_device(shared / "null");
    ASSERT_TRUE(writer.wait_until_waiting()) << "the writer never reached its open";
    const peers::OpenWatch pipe_watch(shared / "pipe"), null_watch(shared / "null");
    choose_folder(shared);
    connect(false);
    ASSERT_NE(drives_once("Delta").find("Delta"), std::string::npos);

    const std::string listed = as_session_user("ls -la Delta");
    for (const char *name : {"pipe", "socket", "null"})
        EXPECT_NE(listed.find(name), std::string::npos) << listed;
    EXPECT_EQ(as_session_user("cd Delta || exit 1\n"
                              "for name in pipe socket null; do\n"
                              "  timeout 10 cat $name > /dev/null 2>&1 && echo got $name\n"
                              "  timeout 10 sh -c \"printf y > $name\" 2> /dev/null && echo wrote $name\n"
                              "done\n"
                              "cat sub/read.txt"),
              "readable\n");
    EXPECT_TRUE(writer.waiting()) << "the FIFO was opened: its writer went on";
    EXPECT_FALSE(pipe_watch.touched());
    EXPECT_FALSE(null_watch.touched());
    const auto refused = refusal_records("SHARE_ACCESS_REFUSED");
    for (const char *kind : {"pipe: a FIFO", "socket: a socket", "null: a character device"})
        EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                                [&](const std::string &record) {
                                    return record.find(std::string(kind) + " is never opened") !=
                                           std::string::npos;
                                }))
            << "no refusal of " << kind << " recorded";
}

// The chooser refuses the data directory, also under a second name (a bind mount); stored as the
// share all the same (saved before, or imported), it ends the connect with the chooser's reason.
TEST_F(SharedFolderAgainstXrdp, AShareOfTheDataDirectoryEndsTheConnectWithTheChoosersReason) {
    const fs::path data = home_.path() / "data" / "quintaris";
    ASSERT_TRUE(fs::is_directory(data));
    const peers::BindMount data_again(data);
    for (const fs::path &folder : {data_again.path(), data}) {
        SCOPED_TRACE(folder.string());
        window_.set_connection_error(QString());
        picker_->next = folder;
        window_.invoke_browse_folder(id_);
        ASSERT_TRUE(peers::pump_until([&] { return !window_.get_connection_error().isEmpty(); }, 10s));
        EXPECT_EQ(window_.get_connection_error_title(), QStringLiteral("Cannot Share Folder"));
        const QString reason = window_.get_connection_error();
        EXPECT_EQ(reason, QStringLiteral("Refused sensitive path: Cannot share app data directory containing "
                                         "encryption keys and connection databases"));

        window_.set_connection_error(QString());
        window_.set_server_enable_drive(true);
        window_.set_server_drive_path(QString::fromStdString(folder.string()));
        save_and_connect(true);
        ASSERT_TRUE(peers::pump_until([&] { return !window_.get_connection_error().isEmpty(); }, 30s));
        EXPECT_EQ(window_.get_connection_error_title(), QStringLiteral("Connection failed"));
        EXPECT_EQ(
            window_.get_connection_error(),
            QStringLiteral("Invalid connection settings: Invalid shared folder configuration.\n") + reason);
        EXPECT_EQ(window_.get_active_connection_tab(), -1);
    }
}

}  // namespace
}  // namespace app::sessions::rdp
