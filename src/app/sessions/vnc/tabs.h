#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sessions/vnc/form.h"
#include "app/sessions/vnc/keys.h"
#include "vnc/config.h"
#include "vnc/session.h"
#include "window/main_window.h"

// The open VNC tabs of one main window: connect, switch, close, the tab strip, and what the
// sessions' notices change. UI thread only; the workers reach it through posted tasks.
namespace app::sessions::vnc {

inline constexpr int FIRST_TAB_ID = 2000000;

struct TabState {
    int tab_id = 0;
    QString title;
    ::vnc::VncConfig config;
    std::unique_ptr<::vnc::VncSession> session;
    // Set when the tab closes: a certificate question of its session is declined.
    std::shared_ptr<std::atomic<bool>> cert_cancel = std::make_shared<std::atomic<bool>>(false);
    // At most one presentation of this tab waits on the UI thread.
    std::shared_ptr<std::atomic<bool>> repaint_pending = std::make_shared<std::atomic<bool>>(false);
    QString status = QStringLiteral("connecting");
    QString banner;
    // The session's framebuffer as last shown, an image over its pixels; once the session has
    // ended, what the view goes on showing of it instead.
    QImage picture;
    QImage ended_picture;
    QImage pointer_image;
    std::shared_ptr<const ::vnc::CursorImage> pointer_shape;  // what pointer_image was made from
    int pointer_hotspot_x = 0;
    int pointer_hotspot_y = 0;
    bool pointer_visible = false;
    uint16_t remote_width = 0;
    uint16_t remote_height = 0;
    bool view_only = false;
    bool view_only_forced = false;
    HeldKeys held_keys;
    uint8_t button_mask = 0;
    uint16_t pointer_x = 0;  // where the last pointer event put the remote pointer
    uint16_t pointer_y = 0;
    float wheel_remainder_x = 0;
    float wheel_remainder_y = 0;

    bool connected() const { return status == QStringLiteral("connected"); }
    const QImage &frame_image() const { return ended_picture.isNull() ? picture : ended_picture; }
    // The lock under which the pixels of frame_image() change: none once the session has ended.
    PictureLock frame_lock() const;
    // Queues one encoded message unless the session is stopped or view-only.
    void send(std::vector<uint8_t> message) const;
    // The messages that let go of every key (last pressed first) and button held; nothing
    // stays held.
    std::vector<std::vector<uint8_t>> take_held_releases();
    // Sends them.
    void release_held_input();
};

class VncTabs : public std::enable_shared_from_this<VncTabs> {
public:
    explicit VncTabs(MainWindow &window);
    // Ends every session as closing its tab does, letting go of what it holds on the server, and
    // waits for the workers (bounded: connects and certificate questions give up once their tab
    // is closed, and a session has LEAVING_GRACE to write its last messages).
    ~VncTabs();

    void connect(const FormValues &request);
    void activate(int tab_id);
    void close_tab(int tab_id);
    void rebuild_tab_list();

    TabState *find(int tab_id);
    // The open tab that the window shows, if any.
    TabState *active();

    // The session view's size, as its tabs' desktops are asked for.
    void set_view_size(uint16_t width, uint16_t height) { view_size_ = {width, height}; }
    // Asks a connected tab's server for a desktop of the view's size, when it has another; the
    // session sends it once the server has shown that it takes one.
    void fit_to_view(TabState &tab) const;

    // Sessions whose tab was closed and whose worker has not finished yet.
    size_t closing_count() const { return closing_.size(); }

    // What the workers' notices change; posted to the UI thread.
    void on_connected(int tab_id, uint16_t width, uint16_t height);
    void on_frame(int tab_id);
    void on_resized(int tab_id, uint16_t width, uint16_t height);
    void on_desktop_name(int tab_id, const QString &name);
    void on_ended(int tab_id, const std::optional<QString> &error);
    void on_server_clipboard(int tab_id, const QString &text);

    // The window's shown tab changed: the tab that was in front lets go of what it held.
    void on_active_tab_changed();

private:
    MainWindow *window() const { return window_.upgrade(); }
    ::vnc::NoticeCallback notice_callback(int tab_id, std::shared_ptr<std::atomic<bool>> repaint_pending,
                                          bool clipboard_banned);
    void show(TabState &tab, MainWindow &window);
    // Takes what changed of the session's picture (and a new cursor shape) into the tab, and
    // into the window when the tab is the one it shows.
    void present(TabState &tab, MainWindow &window);

    WeakWindow window_;
    std::vector<std::unique_ptr<TabState>> tabs_;
    // Stopped sessions of closed tabs by tab id, joined when their worker reports its end.
    std::vector<std::pair<int, std::unique_ptr<::vnc::VncSession>>> closing_;
    int next_tab_id_ = FIRST_TAB_ID;
    int input_tab_ = -1;  // the tab whose input state the window last showed
    std::optional<std::pair<uint16_t, uint16_t>> view_size_;  // none until the view has reported one
};

}  // namespace app::sessions::vnc
