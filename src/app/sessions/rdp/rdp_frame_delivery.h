#pragma once

#include "app/sessions/rdp/rdp_session_state.h"
#include "rdp/types.h"
#include "window/main_window.h"

#include <atomic>
#include <memory>

// The frame and cursor sinks of one RDP session, and the UI-thread steps they post.
namespace app::rdp_frames {

struct FramePath {
    TabId tab = 0;
    WeakWindow window;
    RdpSessionState state;
    std::shared_ptr<std::atomic<bool>> has_connected = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Shared<QImage>> frame_slot = std::make_shared<Shared<QImage>>();
    std::shared_ptr<std::atomic<bool>> repaint_pending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<uint64_t>> last_repaint_ns = std::make_shared<std::atomic<uint64_t>>(0);
};

rdp::FrameSink make_frame_sink(FramePath path);
rdp::PointerSink make_pointer_sink(TabId tab, WeakWindow window, RdpSessionState state);

// Shows a cursor image with its hot spot, or hides the remote cursor. UI thread only.
void apply_pointer_shape(MainWindow &window, const std::optional<rdp::PointerShape> &shape);

// Copies the RDP rows into the window's tab strip. UI thread, `rdp_tabs` locked inside.
void publish_tabs(MainWindow &window, const RdpSessionState &state);
// Whether the row of `tab` is still connecting.
bool tab_is_connecting(const RdpSessionState &state, int tab);

}  // namespace app::rdp_frames
