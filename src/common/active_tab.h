#pragma once

#include <cstdint>
#include <memory>

// The session tab in front of the window, whichever protocol it speaks: its frames, cursor shapes
// and input reach the window, no other's do. Tab ids are unique across the protocols. The UI
// thread changes it; any thread may read it.
namespace common {

// `session` is the engine's record of the tab's session, which only that engine reads back; null
// when the tab has none (an id that no session has): then no session is in front.
void activate_tab(int32_t tab, std::shared_ptr<void> session);
// No tab receives input or pictures any more.
void deactivate_input();

// The tab in front, -1 when none is.
int32_t active_tab_id();
// Whether the session is the one in front; takes no lock (the paint path asks it).
bool is_active(const void *session);
// The session in front, or null.
std::shared_ptr<void> active_session();

}  // namespace common
