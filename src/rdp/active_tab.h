#pragma once

#include "rdp/session_record.h"

#include <cstdint>
#include <memory>

// The RDP tab in front of the window: its frames, cursor shapes and input reach the window, no
// other's do. The UI thread changes it; any thread may read it.
namespace rdp {

// The tab's session may be null (an id that no session has): then nothing is in front.
void activate_tab(TabId tab, std::shared_ptr<SessionRecord> session);
// No RDP tab receives input or pictures any more.
void deactivate_input();

// The tab in front, -1 when none is.
int32_t active_tab_id();
// Whether the session is the one in front; takes no lock (the paint path asks it).
bool is_active(const SessionRecord *session);
// The session in front, or null.
std::shared_ptr<SessionRecord> active_session();
// The instance of the session in front while its connection is up, or null.
freerdp *active_instance();

}  // namespace rdp
