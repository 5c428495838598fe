#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sessions/ssh/session.h"
#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/event_pump.h"
#include "peers/sshd.h"
#include "window/main_window.h"
#include "window/row_list_model.h"

namespace app::sessions::ssh {

using namespace std::chrono_literals;

// One process as /proc shows it.
struct ProcEntry {
    pid_t pid = 0, parent = 0;
    std::string name;
};

inline std::vector<ProcEntry> processes() {
    std::vector<ProcEntry> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends meanwhile leaves the stream failed (no throw, as an iterator would).
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        ProcEntry process{pid_t(std::stoi(pid)), 0, stat.substr(open + 1, close - open - 1)};
        fields >> state >> process.parent;
        found.push_back(std::move(process));
    }
    return found;
}

// Children of this process running `name`, read from /proc.
inline std::vector<pid_t> children_named(const std::string &name) {
    std::vector<pid_t> found;
    for (const auto &process : processes())
        if (process.parent == getpid() && (name.empty() || process.name == name))
            found.push_back(process.pid);
    return found;
}

// Every process below this one running `name`.
inline std::vector<pid_t> descendants_named(const std::string &name) {
    const auto all = processes();
    std::vector<pid_t> below{getpid()}, found;
    for (std::size_t i = 0; i < below.size(); ++i)
        for (const auto &process : all)
            if (process.parent == below[i]) {
                below.push_back(process.pid);
                if (process.name == name) found.push_back(process.pid);
            }
    return found;
}

// A process's argument list, read from /proc; empty once it has ended.
inline std::vector<std::string> command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

// The process's Qt application: a GUI one on the offscreen platform, for the clipboard.
inline void ensure_gui_application() {
    static int argc = 1;
    static char name[] = "quintaris-ssh-tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// Answers the key-file picker from the test.
class ScriptedFilePicker : public FilePicker {
public:
    void choose(MainWindow &, const QString &title, const std::optional<std::filesystem::path> &start_folder,
                Answer answer) override {
        last_title = title;
        last_start = start_folder;
        pending = std::move(answer);
    }
    QString last_title;
    std::optional<std::filesystem::path> last_start;
    Answer pending;
};

// A MainWindow with the SSH controller wired over a real store, the system ssh in a client home of
// its own, and sshd on loopback.
class SshTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_application(); }

    void SetUp() override {
        home_.use();
        auto database = db::Database::open();
        ASSERT_TRUE(database) << database.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(*database));
        window_ = std::make_unique<MainWindow>();
        // A probe of 80 cells of 8 x 16: the grid of an area is easy to tell.
        window_->set_terminal_probe_w(640);
        window_->set_terminal_probe_h(16);
        app::tree::wire(*window_, store_);
        wire(*window_, store_, picker_);
    }

    void TearDown() override { window_.reset(); }

    peers::Sshd &server() {
        if (!sshd_) {
            sshd_ = std::make_unique<peers::Sshd>(home_.authorized_keys());
            home_.trust(*sshd_);
        }
        return *sshd_;
    }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return peers::pump_until(std::move(done), limit);
    }

    // Adds an SSH entry through the window, as "New connection" does: selected and loaded into the
    // inspector once the store's writer has made it. Its id, or -1.
    int add_entry(const QString &name) {
        const int before = window_->get_selected_server_id();
        window_->invoke_add_ssh_server(name);
        const bool added = pump_until([&] {
            return window_->get_selected_server_id() != before && !window_->get_server_details_loading();
        });
        EXPECT_TRUE(added) << name.toStdString();
        return added ? window_->get_selected_server_id() : -1;
    }

    // Adds an SSH entry through the window and connects it with the inspector's values.
    int add_and_connect(const QString &name, unsigned short port,
                        const QString &user = QStringLiteral("root"), const QString &jump = {},
                        const QString &host = QStringLiteral("127.0.0.1"),
                        const QString &keepalive = QStringLiteral("30")) {
        const int id = add_entry(name);
        window_->invoke_connect_ssh(id, host, QString::number(port), user, {}, jump, keepalive, false);
        return id;
    }

    void type(const QString &text) {
        for (const QChar c : text) window_->invoke_ssh_key(QString(c), false, false, false, false);
    }

    // The rows the window shows, each run's text placed at its column.
    std::vector<QString> screen() const {
        const auto &rows = window_->terminal_rows_rows();
        const QVariantList slot_rows = window_->get_terminal_slots();
        std::vector<QString> lines(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int row = i < std::size_t(slot_rows.size()) ? slot_rows[qsizetype(i)].toInt() : 0;
            if (row < 0 || std::size_t(row) >= lines.size()) continue;
            QString line;
            int at = 0;
            for (const TermRun &run : runs_of(rows[i])) {
                for (; at < run.col; ++at) line += ' ';
                line += run.text;
                at += run.cols;
            }
            lines[std::size_t(row)] = line;
        }
        return lines;
    }

    static const std::vector<TermRun> &runs_of(const TermRow &row) {
        return static_cast<RowListModel<TermRun> &>(*row.runs).rows();
    }

    QString screen_text() const {
        QString text;
        for (const auto &line : screen()) text += line + '\n';
        return text;
    }

    bool shows(const QString &text, std::chrono::milliseconds limit = 20s) {
        return pump_until([&] { return screen_text().contains(text); }, limit);
    }

    // Waits until the last line with text ends in a shell prompt.
    // A login to a local sshd takes seconds, but much longer on a machine busy with other work.
    bool wait_prompt(std::chrono::milliseconds limit = 60s) {
        return pump_until(
            [&] {
                const auto lines = screen();
                for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                    const QString text = line->trimmed();
                    if (!text.isEmpty()) return text.endsWith('#') || text.endsWith('$');
                }
                return false;
            },
            limit);
    }

    // Runs a command at the prompt and waits for `expect` in its output.
    bool run(const QString &command, const QString &expect) {
        type(command + "\r");
        return shows(expect);
    }

    QString tab_status(int index = 0) const {
        const auto &tabs = window_->ssh_tabs_rows();
        return std::size_t(index) < tabs.size() ? tabs[std::size_t(index)].status : QString();
    }

    void write_policy(const std::string &toml) {
        const auto dir = home_.home() / "config" / "quintaris";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "policy.toml") << toml;
    }

    peers::SshClientHome home_;
    std::unique_ptr<peers::Sshd> sshd_;
    db::Store store_;
    std::shared_ptr<ScriptedFilePicker> picker_ = std::make_shared<ScriptedFilePicker>();
    std::unique_ptr<MainWindow> window_;
};

}  // namespace app::sessions::ssh
