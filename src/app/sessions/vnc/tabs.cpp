/*
 * Owns the VNC tabs of one window and carries their sessions' news to it. connect() checks the
 * form against the policy, starts a session and lists its tab; the session's notices are posted to
 * the UI thread, where the on_* methods look the tab up by id, since it may have been closed
 * meanwhile. present() takes new pixels and cursor shapes from the session, and show() hands the
 * window a tab's whole state when it comes to the front. A closed tab's session waits in
 * `closing_` until its end is reported.
 */
#include "app/sessions/vnc/tabs.h"

#include <QClipboard>

#include <algorithm>

#include "app/sessions/desktop_clipboard.h"
#include "app/sessions/vnc/picture.h"
#include "app/sessions/vnc/port.h"
#include "app/startup/startup.h"
#include "app/trust/cert_bridge.h"
#include "common/active_tab.h"
#include "common/log.h"
#include "vnc/messages.h"
#include "vnc/policy.h"

namespace app::sessions::vnc {
namespace {

auto log() { return common::log::get("app::sessions::vnc"); }

::vnc::Depth depth_from_text(const QString &text) {
    // Any other text, an empty one included, means 32-bit colour.
    const QString trimmed = text.trimmed();
    if (trimmed == QStringLiteral("LowColor")) return ::vnc::Depth::Low8;
    if (trimmed == QStringLiteral("HighColor")) return ::vnc::Depth::High16;
    return ::vnc::Depth::True32;
}

// A password's UTF-8 bytes that are overwritten with zeros when the handler is done.
struct PasswordBytes {
    std::string text;
    explicit PasswordBytes(const QString &password) {
        // This temporary is zeroed as soon as `text` has its own copy; `text` lasts until the
        // destructor, so each early return of connect() wipes it as well.
        QByteArray utf8 = password.toUtf8();
        text.assign(utf8.constData(), size_t(utf8.size()));
        utf8.fill('\0');
    }
    ~PasswordBytes() { ::vnc::wipe(text); }
};

// The pin store's decision for this connection's server; given up once the tab is closed.
::vnc::CertCheck certificate_check(const std::string &host, uint16_t port,
                                   std::shared_ptr<const std::atomic<bool>> cancel) {
    // The pin check is made once, here; the scope is made anew for each certificate and ties the
    // question to the flag that close_tab() sets.
    return [pinned = ::vnc::pin_store_check(host, port), cancel](const ::vnc::CertIdentity &identity) {
        const CertQuestionScope scope(cancel);
        return pinned(identity);
    };
}

// The cursor's own copy; its transparent pixels keep their colour, so alpha is straight.
QImage cursor_image(const ::vnc::CursorImage &cursor) {
    // A QImage over a foreign buffer does not own it, so copy() is needed for the picture to
    // outlive the cursor. Rows are 4 bytes a pixel: 32 pixels take 128.
    return QImage(cursor.pixels.data(), cursor.width, cursor.height, qsizetype(cursor.width) * 4,
                  QImage::Format_ARGB32)
        .copy();
}

}  // namespace

void TabState::send(std::vector<uint8_t> message) const {
    if (session) session->send_input(std::move(message));
}

std::vector<std::vector<uint8_t>> TabState::take_held_releases() {
    std::vector<std::vector<uint8_t>> releases;
    for (const KeyStroke &key : held_keys.take_all()) releases.push_back(key_message(key, false));
    // One event with an empty mask lets go of all buttons at once; the last position is used so
    // that the pointer does not jump.
    if (button_mask != 0) releases.push_back(::vnc::encode_pointer_event(0, pointer_x, pointer_y));
    // Cleared with the keys, so a second call finds nothing left to release.
    button_mask = 0;
    return releases;
}

PictureLock TabState::frame_lock() const {
    // on_ended() sets the ended picture only after closing the session, so from then on the window
    // gets an empty lock.
    return ended_picture.isNull() && session ? PictureLock(session->shared_frame_lock()) : PictureLock();
}

void TabState::release_held_input() {
    for (auto &message : take_held_releases()) send(std::move(message));
}

VncTabs::VncTabs(MainWindow &window) : window_(as_weak(window)) {}

VncTabs::~VncTabs() {
    // As when each tab is closed: the keys and buttons held are let go on the server first.
    for (auto &tab : tabs_) {
        // Every session is told to leave before any is destroyed below, so the workers can wind
        // down side by side.
        tab->cert_cancel->store(true);
        tab->session->leave(tab->take_held_releases());
    }
    // Comes after the flags are set, so a woken question finds itself cancelled, and before the
    // sessions go, whose workers may be waiting on one.
    startup::wake_cert_questions();
    tabs_.clear();
    closing_.clear();
}

// Gives null for an id that is no VNC tab, such as -1. The tabs are held by pointer, so the result
// stays valid when the list grows, until that tab is closed.
TabState *VncTabs::find(int tab_id) {
    for (auto &tab : tabs_)
        if (tab->tab_id == tab_id) return tab.get();
    return nullptr;
}

// The window's active id decides; null when it names none of these tabs.
TabState *VncTabs::active() {
    MainWindow *w = window();
    return w ? find(w->get_active_connection_tab()) : nullptr;
}

void VncTabs::connect(const FormValues &request) {
    MainWindow *w = window();
    if (!w) return;
    // Made before the checks, so that every way out of this method ends with the bytes wiped.
    const PasswordBytes password(request.password);
    const auto refuse = [w](const QString &text) { w->set_connection_error(text); };
    const auto policy = ::vnc::policy::EffectiveVncPolicy::load_default();
    const QString host = request.host.trimmed();
    if (host.isEmpty()) return refuse(QStringLiteral("VNC connection error: Host cannot be empty."));
    // Only this exact text chooses Standard; any other value connects with TLS, which is also what
    // the policy is asked about.
    const bool standard = request.security_mode.trimmed() == QStringLiteral("Standard");
    if (auto allowed = policy.check(host.toStdString(), !standard); !allowed)
        return refuse(QStringLiteral("Policy violation: ") + QString::fromStdString(allowed.error().text()));
    const auto port = parse_vnc_port(request.port);
    if (!port) return refuse(QStringLiteral("VNC connection error: ") + QString::fromUtf8(PORT_RULE_TEXT));

    ::vnc::VncConfig config;
    config.host = host.toStdString();
    config.username = request.username.trimmed().toStdString();
    config.port = *port;
    config.standard = standard;
    // The policy can only tighten the form: it can force view-only on and the clipboard off, never
    // the reverse.
    config.view_only = request.view_only || policy.force_view_only;
    config.shared = request.shared;
    config.clipboard = request.clipboard && !policy.forbid_clipboard;
    config.depth = depth_from_text(request.color_depth);

    auto tab = std::make_unique<TabState>();
    tab->tab_id = next_tab_id_++;
    // Until the server sends a desktop name, which replaces it in on_desktop_name().
    tab->title = w->get_selected_server_name().isEmpty() ? host : w->get_selected_server_name();
    tab->config = config;
    tab->view_only = config.view_only;
    tab->view_only_forced = policy.force_view_only;
    log()->info("Connecting VNC tab {} to {}:{} ({})", tab->tab_id, config.host, config.port,
                standard ? "Standard" : "TLS");
    // The password is passed beside the config, so the copy kept in the tab does not carry it.
    auto session = ::vnc::VncSession::spawn(
        config, password.text, certificate_check(config.host, config.port, tab->cert_cancel),
        notice_callback(tab->tab_id, tab->repaint_pending, policy.forbid_clipboard));
    // The tab was not listed yet, so dropping it here leaves the others untouched; its id is
    // simply not used again.
    if (!session) {
        log()->error("VNC worker thread could not start: {}", session.error());
        return refuse(QStringLiteral("Failed to start VNC session: ") +
                      QString::fromStdString(session.error()));
    }
    tab->session = std::move(*session);
    // Read before the move, which leaves `tab` empty.
    const int tab_id = tab->tab_id;
    tabs_.push_back(std::move(tab));
    rebuild_tab_list();
    // Needs the tab in the list already, as activate() finds it by id.
    activate(tab_id);
}

void VncTabs::activate(int tab_id) {
    MainWindow *w = window();
    if (!w) return;
    // The previous view's microphone, frame and pointer state is cleared even if the id turns out
    // to be unknown.
    common::deactivate_input();
    w->set_session_mic_active(false);
    w->set_active_rdp_frame(QImage());
    w->set_active_pointer_visible(false);
    TabState *tab = find(tab_id);
    if (!tab) return;
    // Must precede present(), which compares this id to decide whether the window is updated.
    w->set_active_connection_tab(tab_id);
    // A tab behind does not read its frames, so its picture is brought up to date before show()
    // passes it on.
    present(*tab, *w);
    show(*tab, *w);
}

void VncTabs::show(TabState &tab, MainWindow &window) {
    window.set_vnc_banner(tab.banner);
    window.set_vnc_view_only(tab.view_only);
    window.set_vnc_view_only_locked(tab.view_only_forced);
    window.set_vnc_is_connecting(tab.status == QStringLiteral("connecting"));
    window.set_active_vnc_frame_damage(QRect());
    window.set_active_vnc_frame_lock(tab.frame_lock());
    window.set_active_vnc_frame(tab.frame_image());
    // Without a cursor shape of its own, the tab must hide the one the previous tab left in the
    // window.
    if (tab.pointer_image.isNull()) {
        window.set_vnc_pointer_visible(false);
        return;
    }
    window.set_vnc_pointer_image(tab.pointer_image);
    window.set_vnc_pointer_hotspot_x(tab.pointer_hotspot_x);
    window.set_vnc_pointer_hotspot_y(tab.pointer_hotspot_y);
    window.set_vnc_pointer_visible(tab.pointer_visible);
}

void VncTabs::close_tab(int tab_id) {
    const auto found =
        std::find_if(tabs_.begin(), tabs_.end(), [tab_id](const auto &tab) { return tab->tab_id == tab_id; });
    // An unknown id closes nothing; the window just gets the current list again.
    if (found == tabs_.end()) return rebuild_tab_list();
    // Taken out of the list first, so that notices still on their way no longer find the tab.
    std::unique_ptr<TabState> tab = std::move(*found);
    tabs_.erase(found);
    log()->info("Closing VNC tab {}", tab_id);
    // The worker ends on its own: it lets go of the keys and buttons held (not every server does
    // that for a client that leaves) and shuts its socket; a connect in progress is abandoned and
    // a certificate question declined. It is joined when it reports its end.
    tab->cert_cancel->store(true);
    tab->session->leave(tab->take_held_releases());
    startup::wake_cert_questions();
    // Destroying a running session would wait for its worker on the UI thread, so it is parked
    // under its id until on_ended() removes it. A finished one goes with the tab.
    if (!tab->session->finished()) closing_.push_back({tab_id, std::move(tab->session)});
    tab.reset();
    rebuild_tab_list();

    MainWindow *w = window();
    // Closing a tab behind leaves the view as it is.
    if (!w || w->get_active_connection_tab() != tab_id) return;
    // The first tab in the list comes to the front; only when none is left is the view emptied
    // below.
    if (!tabs_.empty()) return activate(tabs_.front()->tab_id);
    w->set_active_connection_tab(-1);
    w->set_active_vnc_frame_damage(QRect());
    w->set_active_vnc_frame_lock(PictureLock());
    w->set_active_vnc_frame(QImage());
    w->set_vnc_pointer_visible(false);
    w->set_vnc_banner(QString());
    w->set_vnc_is_connecting(false);
}

// The window gets a whole new list each time, so this must run after any change to a tab's title
// or status, or to the set of tabs.
void VncTabs::rebuild_tab_list() {
    MainWindow *w = window();
    if (!w) return;
    std::vector<ConnectionTab> rows;
    rows.reserve(tabs_.size());
    for (const auto &tab : tabs_) rows.push_back({tab->tab_id, tab->title, tab->status});
    w->set_vnc_tabs(std::move(rows));
}

::vnc::NoticeCallback VncTabs::notice_callback(int tab_id, std::shared_ptr<std::atomic<bool>> repaint_pending,
                                               bool clipboard_banned) {
    // Works only while a shared_ptr owns this object, as the one made in wire() does. The callback
    // holds no strong reference, so a running session does not keep the tabs alive.
    const std::weak_ptr<VncTabs> tabs = weak_from_this();
    const WeakWindow window = window_;
    const auto post = [tabs, window](auto task) {
        post_to_ui(window, [tabs, task = std::move(task)](MainWindow &) {
            if (auto alive = tabs.lock()) task(*alive);
        });
    };
    return [post, tab_id, repaint_pending = std::move(repaint_pending),
            clipboard_banned](const ::vnc::VncNotice &notice) {
        namespace n = ::vnc::notice;
        if (const auto *connected = std::get_if<n::Connected>(&notice)) {
            // The values are copied into the task, since the notice itself is only borrowed for
            // this call.
            post([tab_id, w = connected->width, h = connected->height](VncTabs &t) {
                t.on_connected(tab_id, w, h);
            });
        } else if (std::holds_alternative<n::Frame>(notice)) {
            // Frames arriving before the UI gets round to painting are merged: with one task
            // pending, five more notices post nothing, and that task reads the newest state.
            if (repaint_pending->exchange(true)) return;
            post([tab_id, repaint_pending](VncTabs &t) {
                // Cleared before the frame is read: a frame that arrives during the read then
                // posts a new task. Cleared afterwards, it could go unshown.
                repaint_pending->store(false);
                t.on_frame(tab_id);
            });
        } else if (const auto *resized = std::get_if<n::Resized>(&notice)) {
            post([tab_id, w = resized->width, h = resized->height](VncTabs &t) {
                t.on_resized(tab_id, w, h);
            });
        } else if (const auto *named = std::get_if<n::DesktopName>(&notice)) {
            post([tab_id, name = QString::fromStdString(named->name)](VncTabs &t) {
                t.on_desktop_name(tab_id, name);
            });
        } else if (std::holds_alternative<n::Bell>(notice)) {
            // A server may ring in a loop: never at a level the log keeps by default.
            log()->debug("VNC bell received");
        } else if (const auto *cut = std::get_if<n::ServerCutText>(&notice)) {
            // Under a ban the text is dropped here and is not posted to the UI thread.
            if (clipboard_banned) return;
            post([tab_id, text = QString::fromStdString(cut->text)](VncTabs &t) {
                t.on_server_clipboard(tab_id, text);
            });
        } else if (const auto *ended = std::get_if<n::Ended>(&notice)) {
            std::optional<QString> error;
            if (ended->error) error = QString::fromStdString(*ended->error);
            post([tab_id, error](VncTabs &t) { t.on_ended(tab_id, error); });
        }
    };
}

void VncTabs::on_connected(int tab_id, uint16_t width, uint16_t height) {
    TabState *tab = find(tab_id);
    // The tab may have been closed while this notice was waiting; the other handlers check for the
    // same reason.
    if (!tab) return;
    log()->info("VNC tab {} connected ({}x{})", tab_id, width, height);
    tab->status = QStringLiteral("connected");
    // Set before fit_to_view(), which compares the desktop's size with the view's.
    tab->remote_width = width;
    tab->remote_height = height;
    tab->banner.clear();
    // The desktop follows the window from the start, not from its next resize.
    fit_to_view(*tab);
    MainWindow *w = window();
    if (w && w->get_active_connection_tab() == tab_id) {
        w->set_vnc_is_connecting(false);
        w->set_vnc_banner(QString());
    }
    rebuild_tab_list();
}

void VncTabs::fit_to_view(TabState &tab) const {
    // Nothing is asked before the view's size is known, before the tab is connected, or when the
    // sizes agree: a 1280x720 view with a 1920x1080 desktop sends a request, one with a 1280x720
    // desktop does not.
    if (!view_size_ || !tab.connected() || *view_size_ == std::pair(tab.remote_width, tab.remote_height))
        return;
    tab.session->send_desktop_size(view_size_->first, view_size_->second);
}

void VncTabs::on_frame(int tab_id) {
    MainWindow *w = window();
    TabState *tab = find(tab_id);
    // A tab behind keeps what changed in its session until it comes to the front.
    if (w && tab && w->get_active_connection_tab() == tab_id) present(*tab, *w);
}

void VncTabs::present(TabState &tab, MainWindow &window) {
    const bool shown = window.get_active_connection_tab() == tab.tab_id;
    QRect changed;
    std::shared_ptr<const ::vnc::CursorImage> shape;
    // Inside the read only the changed area and a reference to the cursor are taken; the window is
    // updated after it.
    tab.session->read_frame([&](const ::vnc::SharedFrameState &frame) {
        if (frame.framebuffer) changed = show_changed(*frame.framebuffer, frame.changed, tab.picture);
        shape = frame.cursor;
    });
    if (!changed.isEmpty()) {
        // Follows the picture actually taken, so that pointer positions are mapped onto what is
        // being shown.
        tab.remote_width = uint16_t(tab.picture.width());
        tab.remote_height = uint16_t(tab.picture.height());
        if (shown) {
            // The damage and the lock go to the window before the frame they belong to; show() and
            // on_ended() keep the same order.
            window.set_active_vnc_frame_damage(changed);
            window.set_active_vnc_frame_lock(tab.frame_lock());
            window.set_active_vnc_frame(tab.picture);
        }
    }
    // Shapes are compared by identity, so an unchanged cursor is not copied again with every
    // frame.
    if (!shape || shape == tab.pointer_shape) return;
    tab.pointer_shape = shape;
    const ::vnc::CursorImage &cursor = *shape;
    // A shape without a side or without pixels hides the pointer; the previous image is then left
    // unused.
    tab.pointer_visible = cursor.width != 0 && cursor.height != 0 && !cursor.pixels.empty();
    if (tab.pointer_visible) {
        tab.pointer_image = cursor_image(cursor);
        tab.pointer_hotspot_x = cursor.hotspot_x;
        tab.pointer_hotspot_y = cursor.hotspot_y;
    }
    // A tab behind has stored its shape by now, and show() hands it over when the tab comes to the
    // front.
    if (!shown) return;
    if (tab.pointer_visible) {
        window.set_vnc_pointer_image(tab.pointer_image);
        window.set_vnc_pointer_hotspot_x(tab.pointer_hotspot_x);
        window.set_vnc_pointer_hotspot_y(tab.pointer_hotspot_y);
    }
    window.set_vnc_pointer_visible(tab.pointer_visible);
}

void VncTabs::on_resized(int tab_id, uint16_t width, uint16_t height) {
    TabState *tab = find(tab_id);
    if (!tab) return;
    tab->remote_width = width;
    tab->remote_height = height;
    // Reads the frame at once if the tab is in front; a tab behind has just its size updated.
    on_frame(tab_id);
}

void VncTabs::on_desktop_name(int tab_id, const QString &name) {
    TabState *tab = find(tab_id);
    if (!tab) return;
    tab->title = name;
    rebuild_tab_list();
}

void VncTabs::on_ended(int tab_id, const std::optional<QString> &error) {
    // The worker's last act: joining it returns at once.
    const auto closing = std::find_if(closing_.begin(), closing_.end(),
                                      [tab_id](const auto &entry) { return entry.first == tab_id; });
    // Ends a session parked by close_tab(). Its tab has left the list, so the lookup below finds
    // nothing and the method stops there.
    if (closing != closing_.end()) closing_.erase(closing);
    TabState *tab = find(tab_id);
    if (!tab) return;
    if (error)
        log()->warn("VNC tab {} ended: {}", tab_id, error->toStdString());
    else
        log()->info("VNC tab {} ended", tab_id);
    MainWindow *w = window();
    const bool shown = w && w->get_active_connection_tab() == tab_id;
    // The last picture is kept, no larger than the view shows it; the session's own goes.
    if (w) present(*tab, *w);
    // Must follow the last present(), which still reads the session's frame.
    tab->session->close();
    // With no view size known this is empty, and ended_picture() then keeps the picture unscaled.
    const QSize view = view_size_ ? QSize(view_size_->first, view_size_->second) : QSize();
    tab->ended_picture = ended_picture(tab->picture, view);
    tab->picture = QImage();
    if (shown) {
        w->set_active_vnc_frame_damage(QRect());
        w->set_active_vnc_frame_lock(tab->frame_lock());
        w->set_active_vnc_frame(tab->ended_picture);
    }
    tab->status = QStringLiteral("ended");
    if (error) {
        // Kept in the tab as well, so that a tab that ended while behind shows its error when it
        // comes to the front. Without an error the banner stays as it was.
        tab->banner = *error;
        if (shown) w->set_vnc_banner(*error);
    }
    if (shown) w->set_vnc_is_connecting(false);
    rebuild_tab_list();
}

void VncTabs::on_server_clipboard(int tab_id, const QString &text) {
    TabState *tab = find(tab_id);
    QClipboard *clipboard = desktop_clipboard();
    // Text from a tab closed in the meantime is dropped; whether the tab is in front makes no
    // difference.
    if (!tab) return;
    if (!clipboard) {
        log()->warn("Clipboard access failed: no desktop clipboard");
        return;
    }
    clipboard->setText(text);
}

void VncTabs::on_active_tab_changed() {
    MainWindow *w = window();
    if (!w) return;
    const int shown = w->get_active_connection_tab();
    // `input_tab_` is the tab last seen in front; a signal that brings the same id again must not
    // release keys still held.
    if (shown == input_tab_) return;
    // Finds nothing if the previous tab was closed, and close_tab() has then sent its releases
    // already.
    if (TabState *previous = find(input_tab_)) previous->release_held_input();
    input_tab_ = shown;
}

}  // namespace app::sessions::vnc
