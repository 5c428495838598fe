/*
 * Runs the life of SSH tabs: open, show, reconnect, close, and the reports that come back from a
 * running ssh. Opening checks the policy, spawns the session, adds a TabState and shows it.
 * Notices from the session are posted to the UI thread, where on_output and on_exited find the tab
 * again by its id, since it may be closed by then. The busy_ flag keeps these steps from running
 * inside one another: user actions that find it taken are dropped, while reports are retried after
 * a short delay.
 */
#include <QCoreApplication>
#include <QTimer>

#include <mutex>
#include <thread>

#include "app/sessions/ssh/controller.h"
#include "common/active_tab.h"
#include "common/log.h"
#include "ssh/policy.h"
#include "window/main_window.h"

namespace app::sessions::ssh {
namespace {

using ::ssh::session::ExitInfo;
using ::ssh::session::Notice;

// The size ssh starts with when the window cannot give a grid yet.
constexpr std::uint16_t DEFAULT_COLS = 80;
constexpr std::uint16_t DEFAULT_ROWS = 24;
constexpr auto RETRY_DELAY = std::chrono::milliseconds(20);

auto logger() { return common::log::get("app::sessions::ssh"); }

const QString SSH_NOT_FOUND = QStringLiteral(
    "The OpenSSH client (ssh) was not found. Install it (for example the openssh-client package) and try "
    "again.");

void show_error(MainWindow &window, const QString &title, const QString &message) {
    window.set_connection_error_title(title);
    window.set_connection_error(message);
}

// The policy's refusal for the target host or any of its jump hops; every hop is a connection the
// program makes.
std::optional<std::string> policy_refusal(const ::ssh::policy::EffectivePolicy &policy,
                                          const ::ssh::command::SshTarget &target) {
    // The first refusal wins, the target host before its hops, and its text goes to the user as it
    // is. No value means that nothing was refused.
    if (auto checked = policy.check(target.host); !checked) return checked.error().text();
    if (!target.jump_host) return std::nullopt;
    // A jump-host text that breaks the rules never reaches ssh (build_args refuses it).
    for (const auto &hop :
         ::ssh::command::parse_jump_hosts(*target.jump_host).value_or(std::vector<::ssh::command::Hop>{}))
        if (auto checked = policy.check(hop.host); !checked) return checked.error().text();
    return std::nullopt;
}

// Runs `task` on the UI thread's event loop, trying again while the loop is up but refuses it, so
// that a session's end is never lost.
void post_until_taken(const WeakWindow &window, const std::function<void(MainWindow &)> &task) {
    // Blocks the calling thread, with a pause of 20 ms between tries. It gives up only when the
    // event loop has ended or there is no application object, as no later try could succeed then.
    while (!post_to_ui(window, task)) {
        if (ui_loop::ended() || !QCoreApplication::instance()) return;
        std::this_thread::sleep_for(RETRY_DELAY);
    }
}

// What the reader thread holds for its reports: the window and the controller, weakly, and the
// one refresh that may wait in the event loop.
struct NoticeTarget {
    // Guards the window handle, which weak_window copies out so that no post is made with the lock
    // held.
    std::mutex mutex;
    WeakWindow window;
    std::weak_ptr<Controller> controller;
    TabId id = 0;
    // True while a refresh waits in the event loop. It is atomic because the reporting thread sets
    // it and the UI thread clears it.
    std::atomic<bool> refresh_pending{false};

    WeakWindow weak_window() {
        std::lock_guard lock(mutex);
        return window;
    }
};

::ssh::session::NoticeCallback notice_callback(WeakWindow window, std::weak_ptr<Controller> controller,
                                               TabId id) {
    auto target = std::make_shared<NoticeTarget>();
    target->window = std::move(window);
    target->controller = std::move(controller);
    target->id = id;
    return [target](const Notice &notice) {
        // An exit must arrive, so it is posted until taken and does not go through the refresh
        // flag, which may swallow a notice.
        if (const auto *exited = std::get_if<::ssh::session::Exited>(&notice)) {
            post_until_taken(target->weak_window(), [target, ended = *exited](MainWindow &window) {
                if (auto controller = target->controller.lock())
                    controller->on_exited(window, target->id, ended);
            });
            return;
        }
        // Merges a burst into one refresh: if 50 notices come while one refresh waits, the first
        // posts and the other 49 return here. Nothing is lost, because on_output reads the
        // terminal's current state and not the notice.
        if (target->refresh_pending.exchange(true)) return;
        const bool posted = post_to_ui(target->weak_window(), [target](MainWindow &window) {
            // Cleared before the work and not after it, so that output arriving during on_output
            // posts a new refresh instead of being taken for already drawn.
            target->refresh_pending = false;
            if (auto controller = target->controller.lock()) controller->on_output(window, target->id);
        });
        // A refused post will never clear the flag itself; left set, it would silence every later
        // refresh of this session.
        if (!posted) target->refresh_pending = false;
    };
}

// Runs `task` again shortly, for work that found the controller in use.
void retry_later(MainWindow &window, std::function<void(MainWindow &)> task) {
    // The timer has the window as its context and the pointer is checked again, so the task never
    // runs on a window that was destroyed while it waited.
    QPointer<MainWindow> alive(&window);
    QTimer::singleShot(RETRY_DELAY, &window, [alive, task = std::move(task)] {
        if (alive) task(*alive);
    });
}

// No RDP tab takes input or shows its frame or pointer while an SSH tab is shown.
void leave_other_sessions(MainWindow &window) {
    common::deactivate_input();
    window.set_session_mic_active(false);
    window.set_active_rdp_frame(QImage());
    window.set_active_pointer_visible(false);
}

// "20 s", "5 min".
QString duration_text(std::chrono::milliseconds time) {
    // Parts of a second are cut off, and minutes are used only when they come out even: 300000 ms
    // gives "5 min", 90000 ms gives "90 s" and 1500 ms gives "1 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    if (seconds >= 60 && seconds % 60 == 0) return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

// How a session ended, for its banner: the child's exit, or the login the server left waiting.
QString describe_end(const ::ssh::session::Exited &ended, const ::ssh::session::LoginLimits &limits) {
    using ::ssh::session::LoginTimeout;
    // A login timeout goes before the exit info, since it tells the user more than how the child
    // happened to end. The times shown are the limits the session was started with.
    switch (ended.timed_out) {
        case LoginTimeout::NothingAsked:
            return QStringLiteral("no answer from the server within %1").arg(duration_text(limits.silent));
        case LoginTimeout::AfterAnswer:
            return QStringLiteral("the server did not go on within %1 after the answer")
                .arg(duration_text(limits.after_answer));
        case LoginTimeout::None:
            break;
    }
    return describe_exit(ended.info);
}

}  // namespace

QString describe_exit(const ExitInfo &info) {
    // An exit code is preferred to a signal; with neither, the end is just called closed.
    if (info.code) return QStringLiteral("exit code %1").arg(*info.code);
    if (info.signal) return QStringLiteral("signal %1").arg(*info.signal);
    return QStringLiteral("closed");
}

// The pointer stays good when tabs_ grows, because each TabState has its own allocation, but not
// once that tab is closed. Null means there is no such tab.
TabState *Controller::find(TabId id) {
    for (auto &tab : tabs_)
        if (tab->id == id) return tab.get();
    return nullptr;
}

// Does nothing unless the form holds the entry's stored values. The form is stored before the busy
// check, so a connect dropped there has still passed its values to store_form, and the tab is
// opened without looking at how the storing went.
void Controller::connect(MainWindow &window, const Form &form) {
    if (!holds_stored_values(window, form.id)) return;
    const auto target = parse_form(form);
    store_form(form.id, target, "Failed to save SSH details before connect: {}");
    Use use(busy_);
    if (!use) return;
    open_tab(window, window.get_selected_server_name(), target);
}

// Both the policy check and the spawn come before the tab exists, so a failure shows an error and
// leaves the tab list as it was.
void Controller::open_tab(MainWindow &window, const QString &name, const ::ssh::command::SshTarget &target) {
    const auto policy = ::ssh::policy::EffectivePolicy::load_default();
    if (auto refused = policy_refusal(policy, target)) {
        show_error(window, QStringLiteral("SSH blocked"), QString::fromStdString(*refused));
        return;
    }
    // ssh starts at the size the tab is shown at: its first question is drawn at the view's width.
    const auto [cols, rows] = window_grid(window).value_or(std::make_pair(DEFAULT_COLS, DEFAULT_ROWS));
    // The id is used up even when the spawn fails. The session needs it beforehand, because its
    // notices carry it back to find the tab.
    const TabId id = next_id_++;
    auto session = spawn_session(window, id, target, cols, rows, policy.forbid_agent_forwarding);
    if (!session) {
        logger()->warn("SSH connect failed: {}", session.error());
        show_error(window, QStringLiteral("SSH connection failed"), QString::fromStdString(session.error()));
        return;
    }
    logger()->info("SSH tab {} started", id);
    tabs_.push_back(std::make_unique<TabState>(id, name, target, std::move(*session), rows));
    rebuild_tab_list(window);
    show(window, *tabs_.back());
}

common::Result<std::unique_ptr<::ssh::session::SshSession>, std::string> Controller::spawn_session(
    MainWindow &window, TabId id, const ::ssh::command::SshTarget &target, std::uint16_t cols,
    std::uint16_t rows, bool agent_forwarding_forbidden) {
    namespace command = ::ssh::command;
    // The policy's ban on agent forwarding is applied here, while the arguments are made, and so
    // holds for new tabs and reconnects alike.
    auto args = command::build_args(target, command::agent_forwarding(target, agent_forwarding_forbidden));
    if (!args) return command::text(args.error());
    const auto program = command::find_ssh();
    if (!program) return SSH_NOT_FOUND.toStdString();
    const auto environment = command::sanitize_env(command::current_environment());
    // A grid of 0 columns or rows is raised to 1. The callback gets only weak references: the
    // controller owns the tab, the tab owns the session, and a strong reference back would close a
    // cycle that is never freed.
    auto session = ::ssh::session::SshSession::spawn(
        *program, *args, environment, std::max<std::uint16_t>(cols, 1), std::max<std::uint16_t>(rows, 1),
        notice_callback(as_weak(window), weak_from_this(), id), login_limits_);
    if (!session) return "Could not start ssh: " + session.error().joined();
    return std::move(*session);
}

// An id that is not an SSH tab still matters here: the input and frame of the tab being left are
// switched off.
void Controller::switch_tab(MainWindow &window, TabId id) {
    Use use(busy_);
    if (!use) return;
    if (TabState *tab = find(id))
        show(window, *tab);
    else
        leave_other_sessions(window);
}

void Controller::show(MainWindow &window, TabState &tab) {
    leave_other_sessions(window);
    window.set_active_connection_tab(int(tab.id));
    // A tab that was hidden while the area or the font changed takes the grid of the view it is
    // shown in.
    if (const auto grid = window_grid(window); grid && resize_tab(window, tab, grid->first, grid->second))
        return;
    show_tab(window, tab);
}

void Controller::close_tab(MainWindow &window, TabId id) {
    Use use(busy_);
    if (!use) return;
    const auto found =
        std::find_if(tabs_.begin(), tabs_.end(), [id](const auto &tab) { return tab->id == id; });
    // The tab leaves the list before the window is updated, so the rebuilt list no longer has it.
    // For an unknown id the window is still cleared if it shows that id.
    std::unique_ptr<TabState> closed;
    if (found != tabs_.end()) {
        closed = std::move(*found);
        tabs_.erase(found);
    }
    rebuild_tab_list(window);
    if (window.get_active_connection_tab() == int(id)) {
        window.set_active_connection_tab(-1);
        window.set_terminal_banner(QString());
        // The closed tab's rows are not kept alive by the window.
        window.set_terminal_rows({});
        window.set_terminal_slots({});
        window.set_terminal_selection({});
    }
    if (!closed) return;
    logger()->info("SSH tab {} closed", id);
    // Ending a child can take hundreds of milliseconds, so the session goes to the dropper; the
    // rest of the TabState is freed here.
    dropper_.drop(std::move(closed->session));
}

// Starts a new session in the same tab, with the same id, name and target and the old terminal's
// size. The policy is loaded again, so a host forbidden since the first connect is refused.
void Controller::reconnect(MainWindow &window, TabId id) {
    const auto policy = ::ssh::policy::EffectivePolicy::load_default();
    TabState *tab = find(id);
    if (!tab) return;
    std::uint16_t cols = 0, rows = 0;
    {
        std::lock_guard lock(tab->terminal().mutex);
        cols = std::uint16_t(tab->terminal().terminal.cols());
        rows = std::uint16_t(tab->terminal().terminal.rows());
    }
    const auto target = tab->target;
    if (auto refused = policy_refusal(policy, target)) {
        show_error(window, QStringLiteral("SSH blocked"), QString::fromStdString(*refused));
        return;
    }
    // The new session is started before the old one is touched. If that fails, the tab keeps its
    // ended state and its banner, and the user can try again.
    auto session = spawn_session(window, id, target, cols, rows, policy.forbid_agent_forwarding);
    if (!session) {
        show_error(window, QStringLiteral("SSH connection failed"), QString::fromStdString(session.error()));
        return;
    }
    // Looked up afresh after the spawn instead of trusting the earlier pointer.
    tab = find(id);
    if (!tab) return;
    // The view, scroll position, selection and press all describe the old terminal's screen, so
    // they are reset together with the swap. The old session is held until then and dropped off
    // the UI thread.
    auto old = std::exchange(tab->session, std::move(*session));
    tab->view = View(rows);
    tab->status = "connecting";
    tab->banner.clear();
    tab->exit.reset();
    tab->viewport = {};
    tab->selection.reset();
    tab->press.reset();
    rebuild_tab_list(window);
    dropper_.drop(std::move(old));
    show(window, *tab);
}

void Controller::on_output(MainWindow &window, TabId id) {
    const int active = window.get_active_connection_tab();
    Use use(busy_);
    if (!use)
        return retry_later(window, [self = weak_from_this(), id](MainWindow &w) {
            if (auto controller = self.lock()) controller->on_output(w, id);
        });
    TabState *tab = find(id);
    if (!tab) return;
    // Compares the text, not the address, of the status. Only "connecting" moves on to
    // "connected", so a refresh that comes after the end cannot bring an ended tab back.
    const bool first_output = std::string_view(tab->status) == "connecting";
    if (first_output) tab->status = "connected";
    {
        // The lock covers just the reading of the terminal's state and ends before the drawing
        // below.
        std::lock_guard lock(tab->terminal().mutex);
        const auto &terminal = tab->terminal().terminal;
        // On the alternate screen the viewport is reset at each refresh; on the main screen it is
        // told the new scrollback length.
        if (terminal.alt_screen())
            tab->viewport.reset(terminal.scrollback_len());
        else
            tab->viewport.on_output(terminal.scrollback_len());
    }
    // A hidden tab has its state updated but is not drawn.
    if (active == int(id)) render_tab(window, *tab, false, Flush::Paced);
    if (first_output) rebuild_tab_list(window);
}

void Controller::on_exited(MainWindow &window, TabId id, ::ssh::session::Exited ended) {
    // Takes in the last output before the end is shown. It must run before this method takes
    // busy_, or it would find the controller in use and put itself off.
    on_output(window, id);
    const int active = window.get_active_connection_tab();
    Use use(busy_);
    // The end of a session is never dropped: it is handled as soon as the controller is free.
    if (!use)
        return retry_later(window, [self = weak_from_this(), id, ended](MainWindow &w) {
            if (auto controller = self.lock()) controller->on_exited(w, id, ended);
        });
    // The tab may have been closed while the report was waiting; then there is nothing to mark.
    if (TabState *tab = find(id)) {
        const QString how = describe_end(ended, login_limits_);
        logger()->info("SSH tab {} ended ({})", id, how.toStdString());
        tab->status = "ended";
        tab->exit = ended.info;
        tab->banner =
            QStringLiteral("Session ended (%1). Press Enter to reconnect, or close this tab.").arg(how);
        // A hidden tab just keeps its banner text in its state.
        if (active == int(id)) show_banner(window, *tab);
    }
    rebuild_tab_list(window);
}

// Replaces the whole list, so it must be called after each change to tabs_ or to a tab's status.
void Controller::rebuild_tab_list(MainWindow &window) {
    std::vector<ConnectionTab> rows;
    rows.reserve(tabs_.size());
    for (const auto &tab : tabs_) rows.push_back({int(tab->id), tab->name, QString::fromLatin1(tab->status)});
    window.set_ssh_tabs(std::move(rows));
}

}  // namespace app::sessions::ssh
