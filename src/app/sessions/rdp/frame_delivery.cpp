/*
 * Carries a session's frames and cursor shapes to the window. The frame sink stores the picture
 * and merges the painted area into the tab under its mutex, then posts a repaint unless one is
 * already pending; repaint takes the merged area on the UI thread and hands it over with the
 * picture. A tab behind keeps its picture and cursor current but schedules no drawing. The atomic
 * flags on the tab limit the posting, while its mutex guards the picture, damage, status and
 * cursor.
 */
#include "app/sessions/rdp/frame_delivery.h"

#include "app/sessions/rdp/audio_notice.h"
#include "app/sessions/rdp/picture.h"
#include "common/active_tab.h"
#include "rdp/perf.h"

#include <QTimer>

namespace app::sessions::rdp {
namespace {

using TabRef = std::shared_ptr<RdpTab>;

// Posted by the frame sink on the first frame, which is what counts as being connected here. The
// tab's lock is given up before the rows of all tabs are gathered.
void mark_connected(const TabRef &tab, const WeakWindow &window, const std::weak_ptr<RdpTabs> &tabs) {
    {
        std::lock_guard lock(tab->mutex);
        tab->status = QStringLiteral("connected");
    }
    MainWindow *alive = window.upgrade();
    if (const auto all = tabs.lock(); alive && all) alive->set_connection_tabs(tab_rows(*all));
    if (alive && alive->get_active_connection_tab() == int(tab->id)) show_pending_audio_notice(*alive, *tab);
}

void repaint(const TabRef &tab, const WeakWindow &window, uint64_t scheduled_ns) {
    const uint64_t now = ::rdp::perf::now_ns();
    ::rdp::perf::record_schedule_gap(now > scheduled_ns ? now - scheduled_ns : 0);
    tab->last_repaint_ns.store(now);
    // Cleared before the damage is taken: a frame arriving from here on posts a repaint of its
    // own. Were it cleared afterwards, damage added in between would find the flag set and wait
    // for some later frame.
    tab->repaint_pending.store(false);
    QImage frame;
    QRect changed;
    {
        std::lock_guard lock(tab->mutex);
        // An empty area means an earlier repaint already took this damage.
        if (tab->unshown.isEmpty() || !tab->open) return;
        frame = tab->picture;
        // Taking and emptying the area under one lock loses no damage. It may have been gathered
        // while the picture had another size, hence the clipping to the present one.
        changed = std::exchange(tab->unshown, QRect()) & frame.rect();
    }
    MainWindow *alive = window.upgrade();
    if (!alive || alive->get_active_connection_tab() != int(tab->id)) return;
    // The picture is the session's drawing buffer: the window reads it under the session's lock.
    alive->set_active_rdp_frame_lock(PictureLock(tab->session->shared_paint_lock()));
    alive->set_active_rdp_frame_damage(changed);
    alive->set_active_rdp_frame(frame);
    alive->set_is_connecting(false);
}

}  // namespace

::rdp::FrameSink make_frame_sink(std::weak_ptr<RdpTab> weak, WeakWindow window, std::weak_ptr<RdpTabs> tabs) {
    return [weak, window, tabs](const ::rdp::FrameUpdate &update) {
        const TabRef tab = weak.lock();
        if (!tab) return;
        // The exchange lets only the first frame through, even if frames overlap. The posted step
        // holds the tab strongly, so the tab lives until that step has run.
        if (!tab->has_connected.exchange(true))
            post_to_ui(window, [tab, window, tabs](MainWindow &) { mark_connected(tab, window, tabs); });
        const bool active = common::is_active(tab->session.get());
        {
            std::lock_guard lock(tab->mutex);
            if (!tab->open) return;
            // Behind or in front, the tab's picture stays the buffer the session draws into.
            if (!is_picture_of(tab->picture, update)) tab->picture = picture_of(update);
            // For a tab behind, the work ends with the picture kept current; no damage is
            // gathered.
            if (!active || tab->picture.isNull()) return;
            const QRect painted = damage_bounds(update);
            if (painted.isEmpty()) return;
            tab->unshown |= painted;
        }
        // The damage was added before this test, so a repaint still pending will take it too.
        // Three frames ahead of one repaint thus cost one post and are shown as the union of their
        // areas.
        if (tab->repaint_pending.exchange(true)) return;
        const uint64_t now = ::rdp::perf::now_ns();
        const auto delay = present_pacing(tab->last_repaint_ns.load(), now);
        post_to_ui(window, [tab, window, now, delay](MainWindow &alive) {
            // No delay means repaint at once. The time passed on is that of scheduling, so the
            // recorded gap includes any pacing delay. With the window as its context, the timer
            // does not fire once the window is destroyed.
            if (!delay) return repaint(tab, window, now);
            QTimer::singleShot(int(*delay), &alive, [tab, window, now] { repaint(tab, window, now); });
        });
    };
}

::rdp::PointerSink make_pointer_sink(std::weak_ptr<RdpTab> weak, WeakWindow window) {
    return [weak, window](const std::optional<::rdp::PointerShape> &shape) {
        const TabRef tab = weak.lock();
        if (!tab) return;
        {
            std::lock_guard lock(tab->mutex);
            // Kept for a tab behind as well, though only the active tab's shape goes on to the
            // window.
            if (tab->open) tab->latest_pointer = shape;
        }
        if (!common::is_active(tab->session.get())) return;
        post_to_ui(window, [shape](MainWindow &alive) { apply_pointer_shape(alive, shape); });
    };
}

void apply_pointer_shape(MainWindow &window, const std::optional<::rdp::PointerShape> &shape) {
    // QImage reads the buffer without knowing its length, so the byte count must match exactly:
    // 32x32 needs 4096 bytes. The size_t product avoids wrapping at 32 bits.
    const bool whole = shape && shape->width > 0 && shape->height > 0 &&
                       shape->rgba.size() == size_t{shape->width} * shape->height * 4;
    if (!whole) {
        window.set_active_pointer_visible(false);
        return;
    }
    QImage image(shape->rgba.data(), int(shape->width), int(shape->height), int(shape->width * 4),
                 QImage::Format_RGBA8888);
    // The image above only borrows the shape's bytes; the copy owns its pixels and can outlive the
    // shape.
    window.set_active_pointer_image(image.copy());
    window.set_active_pointer_hotspot_x(int(shape->hotspot_x));
    window.set_active_pointer_hotspot_y(int(shape->hotspot_y));
    window.set_active_pointer_visible(true);
}

void publish_tabs(MainWindow &window, const RdpSessionState &state) {
    window.set_connection_tabs(state.rows());
}

// An unknown or closed tab counts as not connecting. The status is read under the mutex that
// mark_connected writes it under.
bool tab_is_connecting(const RdpSessionState &state, int tab) {
    const auto found = state.find(TabId(tab));
    if (!found) return false;
    std::lock_guard lock(found->mutex);
    return found->open && found->status == QStringLiteral("connecting");
}

}  // namespace app::sessions::rdp
