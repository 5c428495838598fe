#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "rdp/types.h"
#include "window/main_window.h"

#include <memory>

// The frame and cursor sinks of one RDP tab's session, and the UI-thread steps they post.
namespace app::sessions::rdp {

// The sinks hold no strong reference to the tab or to the tabs, which own the sinks.
::rdp::FrameSink make_frame_sink(std::weak_ptr<RdpTab> tab, WeakWindow window, std::weak_ptr<RdpTabs> tabs);
::rdp::PointerSink make_pointer_sink(std::weak_ptr<RdpTab> tab, WeakWindow window);

// Shows a cursor image with its hot spot, or hides the remote cursor. UI thread only.
void apply_pointer_shape(MainWindow &window, const std::optional<::rdp::PointerShape> &shape);

// Copies the rows of the open RDP tabs into the window's tab strip. UI thread.
void publish_tabs(MainWindow &window, const RdpSessionState &state);
// Whether the tab is still connecting.
bool tab_is_connecting(const RdpSessionState &state, int tab);

}  // namespace app::sessions::rdp
