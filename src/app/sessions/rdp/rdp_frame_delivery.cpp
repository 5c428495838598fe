/*
 * Carries frames and cursors from the engine's sinks to the window. A tab's first frame marks it
 * connected; frames of the active tab go into a slot where a newer one replaces an older one, and
 * a pending flag keeps one repaint queued for however many arrive. The repaint empties the slot on
 * the UI thread, stores the frame for its tab and shows it if that tab is still the active one.
 * The copies of a FramePath share its flags and slot through shared pointers.
 */
#include "app/sessions/rdp/rdp_frame_delivery.h"

#include "app/sessions/rdp/rdp_frame_copy.h"
#include "rdp/perf.h"
#include "rdp/registries.h"

#include <QTimer>

namespace app::rdp_frames {
namespace {

void mark_connected(const FramePath &path) {
    {
        std::lock_guard lock(path.state.rdp_tabs->mutex);
        for (auto &row : path.state.rdp_tabs->value) {
            if (row.id != int(path.tab)) continue;
            row.status = QStringLiteral("connected");
            break;
        }
    }
    // The lock has ended by now, since publish_tabs takes the same mutex itself.
    if (MainWindow *window = path.window.upgrade()) publish_tabs(*window, path.state);
}

void repaint(const FramePath &path, uint64_t scheduled_ns) {
    const uint64_t now = rdp::perf::now_ns();
    // `scheduled_ns` is taken in the sink, so the recorded gap includes the pacing delay.
    rdp::perf::record_schedule_gap(now > scheduled_ns ? now - scheduled_ns : 0);
    path.last_repaint_ns->store(now);
    // Cleared before the slot is emptied. The other way round, a frame stored in between would
    // find the flag still set, post nothing and wait in the slot for the next frame. In this order
    // the worst case is an extra repaint that finds the slot empty and returns.
    path.repaint_pending->store(false);
    QImage frame;
    {
        std::lock_guard lock(path.frame_slot->mutex);
        frame = std::move(path.frame_slot->value);
        path.frame_slot->value = QImage();
    }
    if (frame.isNull()) return;
    {
        std::lock_guard lock(path.state.live_tabs->mutex);
        if (!path.state.live_tabs->value.contains(path.tab)) return;
    }
    {
        std::lock_guard lock(path.state.latest_frames->mutex);
        path.state.latest_frames->value[path.tab] = frame;
    }
    MainWindow *window = path.window.upgrade();
    if (!window || window->get_active_connection_tab() != int(path.tab)) return;
    window->set_active_rdp_frame(frame);
    window->set_is_connecting(false);
}

}  // namespace

rdp::FrameSink make_frame_sink(FramePath path) {
    return [path](uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
        // `exchange` lets only the first frame through, and this stands before the active-tab
        // test, so a tab in the background is marked connected too.
        if (!path.has_connected->exchange(true))
            post_to_ui(path.window, [path](MainWindow &) { mark_connected(path); });
        if (rdp::ffi::ACTIVE_TAB_ID.load() != int32_t(path.tab)) return;
        QImage frame = rdp_frame::pack_frame(width, height, bytes);
        if (frame.isNull()) return;
        {
            std::lock_guard lock(path.frame_slot->mutex);
            path.frame_slot->value = std::move(frame);
        }
        if (path.repaint_pending->exchange(true)) return;
        const uint64_t now = rdp::perf::now_ns();
        const auto delay = rdp_frame::present_pacing(path.last_repaint_ns->load(), now);
        post_to_ui(path.window, [path, now, delay](MainWindow &window) {
            if (!delay) return repaint(path, now);
            // With the window as its context, the timer does not fire once the window is
            // destroyed.
            QTimer::singleShot(int(*delay), &window, [path, now] { repaint(path, now); });
        });
    };
}

rdp::PointerSink make_pointer_sink(TabId tab, WeakWindow window, RdpSessionState state) {
    return [tab, window, state](const std::optional<rdp::PointerShape> &shape) {
        {
            // Stored for background tabs as well, unlike frames; only the active tab's shape is
            // posted to the window.
            std::lock_guard lock(state.latest_pointers->mutex);
            state.latest_pointers->value[tab] = shape;
        }
        if (rdp::ffi::ACTIVE_TAB_ID.load() != int32_t(tab)) return;
        post_to_ui(window, [shape](MainWindow &alive) { apply_pointer_shape(alive, shape); });
    };
}

void apply_pointer_shape(MainWindow &window, const std::optional<rdp::PointerShape> &shape) {
    // Exactly four bytes per pixel are required, so 32 x 32 needs 4096. The product is computed in
    // size_t, as 32 bits could overflow.
    const bool whole = shape && shape->width > 0 && shape->height > 0 &&
                       shape->rgba.size() == size_t{shape->width} * shape->height * 4;
    if (!whole) {
        window.set_active_pointer_visible(false);
        return;
    }
    QImage image(shape->rgba.data(), int(shape->width), int(shape->height), int(shape->width * 4),
                 QImage::Format_RGBA8888);
    // `image` only borrows the bytes of `shape`, so the window is given a deep copy.
    window.set_active_pointer_image(image.copy());
    window.set_active_pointer_hotspot_x(int(shape->hotspot_x));
    window.set_active_pointer_hotspot_y(int(shape->hotspot_y));
    window.set_active_pointer_visible(true);
}

void publish_tabs(MainWindow &window, const RdpSessionState &state) {
    std::lock_guard lock(state.rdp_tabs->mutex);
    window.set_connection_tabs(state.rdp_tabs->value);
}

bool tab_is_connecting(const RdpSessionState &state, int tab) {
    std::lock_guard lock(state.rdp_tabs->mutex);
    for (const auto &row : state.rdp_tabs->value)
        if (row.id == tab) return row.status == QStringLiteral("connecting");
    // A tab without a row counts as not connecting.
    return false;
}

}  // namespace app::rdp_frames
