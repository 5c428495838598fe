#pragma once

#include "rdp/types.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

typedef struct rdp_freerdp freerdp;
typedef struct rdp_context rdpContext;
typedef struct s_disp_client_context DispClientContext;

// Process-wide tables that join FreeRDP's callbacks (which only know an instance or a
// context) to session tabs. Each table has its own mutex, held for one operation only.
namespace rdp::ffi {

using TabId = uint32_t;

// The RDP tab whose frames, cursor shapes and input reach the window; -1 is none.
extern std::atomic<int32_t> ACTIVE_TAB_ID;
// The FreeRDP instance of the tab in ACTIVE_TAB_ID, or null.
extern std::atomic<freerdp *> ACTIVE_RDP_INSTANCE;

inline constexpr uint32_t MIN_DESKTOP_SIDE = 200;
inline constexpr uint32_t MAX_DESKTOP_SIDE = 8192;
uint32_t clamp_desktop_side(uint32_t side);

// Input queues.
void register_input_channel(TabId tab, InputSender sender);
std::optional<InputSender> get_input_channel(TabId tab);
void unregister_input_channel(TabId tab);

// What one session asked for when it connected; pre_connect and the resize handler read it.
void set_requested_view(TabId tab, RequestedView view);
// The tab's requested view, or the defaults when it has none.
RequestedView get_requested_view(TabId tab);

// Desktop sizes: the current one (seeded, then as last painted) and the one the view wants.
void seed_desktop_size(TabId tab, uint32_t width, uint32_t height);
// Stores the painted size; returns the previous entry when it differed or there was none.
std::optional<std::optional<std::pair<uint32_t, uint32_t>>> record_painted_size(TabId tab, uint32_t width,
                                                                                uint32_t height);
std::pair<uint32_t, uint32_t> get_desktop_size_or_requested(TabId tab);
// Removes the tab's current desktop size and its requested view.
void unregister_desktop_size(TabId tab);
void set_desired_size(TabId tab, uint32_t width, uint32_t height);
std::optional<std::pair<uint32_t, uint32_t>> get_desired_size(TabId tab);

// Display-control channel contexts.
void register_disp_context(TabId tab, DispClientContext *disp);
DispClientContext *get_disp_context(TabId tab);
// Removes the display-control context, then the desired size (one lock after the other).
void unregister_disp_context(TabId tab);

// Clipboard channel contexts by instance.
void register_cliprdr_context(freerdp *instance, CliprdrClientContext *cliprdr);
CliprdrClientContext *get_cliprdr_context_for_instance(freerdp *instance);
bool unregister_cliprdr_context_if_current(freerdp *instance, CliprdrClientContext *cliprdr);

// Instances by tab.
void register_instance(TabId tab, freerdp *instance);
std::optional<TabId> get_tab_id_for_instance(freerdp *instance);
freerdp *get_instance_for_tab(TabId tab);
void unregister_instance(TabId tab);

// Makes the tab the active one, with the instance registered for it (or none).
void activate_tab(TabId tab);
// Fills in the tab's instance only while the tab is still the active one.
void activate_tab_if_current(TabId tab);
// No RDP tab receives input or pictures any more.
void deactivate_input();
// Clears the active slot only while it still names this instance (end of its session).
void deactivate_instance(freerdp *instance);

// Frame and cursor sinks by context. A sink runs under its table's lock: it must not
// register or unregister sinks and must not block.
void register_frame_callback(rdpContext *context, FrameSink sink);
void unregister_frame_callback(rdpContext *context);
bool call_frame_sink(rdpContext *context, uint32_t width, uint32_t height, std::span<const uint8_t> bytes);
void register_pointer_callback(rdpContext *context, PointerSink sink);
void unregister_pointer_callback(rdpContext *context);
bool call_pointer_sink(rdpContext *context, const std::optional<PointerShape> &shape);

}  // namespace rdp::ffi
