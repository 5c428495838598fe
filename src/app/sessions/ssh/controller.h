#pragma once

#include <QClipboard>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/inspectors/folder_picker.h"
#include "app/inspectors/form_save.h"
#include "app/sessions/selection_fetcher.h"
#include "app/sessions/ssh/session_dropper.h"
#include "app/sessions/ssh/tab_state.h"
#include "db/database.h"

class MainWindow;

// The SSH tabs of the main window: every handler of the window's SSH callbacks, on the UI
// thread. One controller per window, owned by the handlers that wire() installs.
namespace app::sessions::ssh {

inline constexpr double DEFAULT_FONT_SIZE = 15;

// The window's SSH form values, as the inspector's Save and Connect pass them.
struct Form {
    int id = -1;
    QString host, port, username, identity_file, jump_host, keepalive;
    bool forward_agent = false;
};

// The cell size of the terminal font, from the window's probe text (9 x 18 before it has a size).
QSizeF cell_metrics(const MainWindow &window);
// The grid that fits `area`: 2..500 columns, 1..200 rows.
std::pair<std::uint16_t, std::uint16_t> grid_for(QSizeF area, QSizeF cell);
// The grid of the window's terminal area, or none while the window has not laid it out.
std::optional<std::pair<std::uint16_t, std::uint16_t>> window_grid(const MainWindow &window);
// "exit code N", "signal N" or "closed".
QString describe_exit(const ::ssh::session::ExitInfo &info);
::ssh::command::SshTarget parse_form(const Form &form);
// Whether the inspector form holds entry `id`'s stored values (logged when not): only then are they
// saved or connected.
bool holds_stored_values(const MainWindow &window, int id);

class Controller : public std::enable_shared_from_this<Controller> {
public:
    Controller(db::Store store, std::shared_ptr<FilePicker> picker, ::ssh::session::LoginLimits login_limits);
    // Ends every open session, in parallel, and waits for them.
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Entries (the tree adds them): load into the inspector, save, pick a key file.
    void load_details(MainWindow &window, int id);
    void save_details(MainWindow &window, const Form &form);
    void browse_identity_file(MainWindow &window);

    // Tabs.
    void connect(MainWindow &window, const Form &form);
    void switch_tab(MainWindow &window, TabId id);
    void close_tab(MainWindow &window, TabId id);

    // Sizing and zoom.
    // The window's terminal area changed: the shown tab gets its grid.
    void area_changed(MainWindow &window);
    void zoom(MainWindow &window, int step);
    // The probe text got a new size (its font was loaded or zoomed): every tab gets the new grid.
    void cell_changed(MainWindow &window);

    // Input from the terminal view.
    void key(MainWindow &window, const QString &text, bool ctrl, bool alt, bool shift, bool meta);
    void wheel(MainWindow &window, double delta, bool ctrl, double x, double y);
    void mouse_down(MainWindow &window, double x, double y);
    void mouse_drag(MainWindow &window, double x, double y);
    void mouse_up(MainWindow &window);
    void copy(MainWindow &window);
    void paste(MainWindow &window);

    // A session's reports, run on the UI thread.
    void on_output(MainWindow &window, TabId id);
    void on_exited(MainWindow &window, TabId id, ::ssh::session::Exited ended);

private:
    // Marks the state in use for one operation; a nested call on the UI thread (from a handler
    // that runs the event loop) finds it in use and skips its work.
    class Use {
    public:
        explicit Use(bool &busy) : busy_(busy), entered_(!busy) { busy_ = true; }
        ~Use() {
            if (entered_) busy_ = false;
        }
        explicit operator bool() const { return entered_; }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        bool &busy_;
        bool entered_;
    };

    TabState *find(TabId id);
    TabState *active_tab(const MainWindow &window);
    // Stores the form for its entry on the store's writer thread; a failure is logged with
    // `failure_log`. `outcome`, when given, runs there with the failure or nothing.
    void store_form(int id, const ::ssh::command::SshTarget &target, const char *failure_log,
                    std::function<void(std::optional<db::DbError>)> outcome = {});
    void open_tab(MainWindow &window, const QString &name, const ::ssh::command::SshTarget &target);
    void reconnect(MainWindow &window, TabId id);
    common::Result<std::unique_ptr<::ssh::session::SshSession>, std::string> spawn_session(
        MainWindow &window, TabId id, const ::ssh::command::SshTarget &target, std::uint16_t cols,
        std::uint16_t rows, bool agent_forwarding_forbidden);
    void rebuild_tab_list(MainWindow &window);
    // Makes the tab the shown one.
    void show(MainWindow &window, TabState &tab);

    // How the changed rows reach their models: all of them now, or paced, at most once a frame
    // and within a time budget, the rest in the next frames.
    enum class Flush { All, Paced };
    void render_tab(MainWindow &window, TabState &tab, bool full, Flush flush = Flush::All);
    void flush_rows(MainWindow &window, TabState &tab, Flush flush);
    void schedule_flush(MainWindow &window, TabState &tab, std::chrono::steady_clock::duration delay);
    void arm_flush(MainWindow &window, TabId id, std::chrono::steady_clock::duration delay);
    void show_tab(MainWindow &window, TabState &tab);
    // Puts the tab's banner over the terminal and notes when.
    void show_banner(MainWindow &window, TabState &tab);
    // True when the grid changed (the tab, when shown, is then shown anew).
    bool resize_tab(MainWindow &window, TabState &tab, std::uint16_t cols, std::uint16_t rows);
    void regrid_all(MainWindow &window);
    bool return_to_live(TabState &tab);
    terminal::Pos cell_at(TabState &tab, double x, double y, QSizeF cell);
    // Gives the tab its banner, shown at once while the tab is in front.
    void set_banner(MainWindow &window, TabState &tab, const QString &banner);
    // Sends what was typed, as a key press does (a full queue shows in the banner).
    void send_typed(MainWindow &window, TabState &tab, const std::string &bytes);
    void send_paste(MainWindow &window, TabState &tab, const QString &text);
    // The text of the tab's waiting paste `serial` came (or, none, its time is up): the paste goes
    // out with what was typed since, or only that with a note.
    void paste_arrived(MainWindow &window, TabId id, std::uint64_t serial, std::optional<SelectionText> read);
    QClipboard *clipboard();

    db::Store store_;
    std::shared_ptr<inspectors::PendingSaves> pending_saves_ = std::make_shared<inspectors::PendingSaves>();
    std::shared_ptr<FilePicker> picker_;
    ::ssh::session::LoginLimits login_limits_;
    SessionDropper dropper_;
    std::vector<std::unique_ptr<TabState>> tabs_;
    TabId next_id_ = FIRST_TAB_ID;
    double font_size_ = DEFAULT_FONT_SIZE;
    bool busy_ = false;
    std::uint64_t pastes_ = 0;
    // Reads a text copied in another program for a paste, once one is asked for under X.
    std::unique_ptr<SelectionFetcher> paste_reader_;
};

}  // namespace app::sessions::ssh
