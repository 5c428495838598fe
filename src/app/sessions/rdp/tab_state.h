#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "rdp/session_record.h"
#include "rdp/types.h"
#include "window/main_window.h"
#include "window/main_window_rows.h"

namespace app::sessions::rdp {

// A value shared between the UI thread and the RDP session threads, behind its own mutex.
template <class T>
struct Shared {
    std::mutex mutex;
    T value{};
};

using TabId = ::rdp::TabId;

// One RDP tab: the engine's record of its session and what the window keeps of it. Shared by
// the UI thread, the tab's session thread and the steps that thread posts.
struct RdpTab {
    RdpTab(TabId id, QString name, bool microphone) : id(id), name(std::move(name)), microphone(microphone) {}

    const TabId id;
    const QString name;
    std::atomic<bool> microphone;                   // whether the session redirects the microphone
    std::shared_ptr<::rdp::SessionRecord> session;  // set once, when the tab is opened

    // The pacing of the tab's repaints (the frame path's own).
    std::atomic<bool> has_connected{false};
    std::atomic<bool> repaint_pending{false};
    std::atomic<uint64_t> last_repaint_ns{0};

    std::mutex mutex;  // guards the members below
    QString status = QStringLiteral("connecting");
    bool open = true;  // until the tab is closed or its session ends: only then are pictures kept
    // What the session painted that the window has not shown yet (the session thread adds to it).
    QRect unshown;
    // What the window shows of the tab: an image of the session's drawing buffer, which the session
    // draws into under its paint lock (the session thread replaces it with the buffer).
    QImage picture;
    std::optional<::rdp::PointerShape> latest_pointer;
    // A note for the user that the tab has not shown yet (see audio_notice).
    QString pending_notice;

    // Marks the tab closed and drops its pictures.
    void close();
};

// Every RDP tab whose session has not ended, by id (ids grow, so this is the opening order).
using RdpTabs = Shared<std::map<TabId, std::shared_ptr<RdpTab>>>;

// The rows of the tab strip: the open tabs in opening order.
std::vector<ConnectionTab> tab_rows(RdpTabs &tabs);

// What start-up creates for the RDP session controller and what shutdown stops and joins.
struct RdpSessionState {
    std::shared_ptr<RdpTabs> tabs = std::make_shared<RdpTabs>();
    std::shared_ptr<Shared<TabId>> next_tab_id = [] {
        auto counter = std::make_shared<Shared<TabId>>();
        counter->value = 1;
        return counter;
    }();
    std::shared_ptr<Shared<std::vector<std::thread>>> session_threads =
        std::make_shared<Shared<std::vector<std::thread>>>();
    // Session threads that have returned and can be joined without waiting.
    std::shared_ptr<Shared<std::set<std::thread::id>>> finished_threads =
        std::make_shared<Shared<std::set<std::thread::id>>>();

    // The one place a tab is created: a new id, its session record with the frame and cursor
    // sinks that show it in `window`, its entry in `tabs`.
    std::shared_ptr<RdpTab> open_tab(const QString &name, bool microphone, const ::rdp::RequestedView &view,
                                     const WeakWindow &window) const;
    // The one place a tab is removed, once its session is over (see end_session).
    void remove_tab(TabId tab) const;
    std::shared_ptr<RdpTab> find(TabId tab) const;
    std::vector<ConnectionTab> rows() const { return tab_rows(*tabs); }

    // Asks every session to stop, then joins every session thread in the order they were added.
    void stop_and_join();
};

}  // namespace app::sessions::rdp
