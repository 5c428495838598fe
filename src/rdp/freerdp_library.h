#pragma once

#include "common/on_demand_library.h"

namespace rdp {

// FreeRDP and WinPR, loaded on their first use, not when the program starts: they and the
// libraries they pull in (video codecs, printing, USB, audio, Kerberos, ...) are about a hundred
// shared objects, which cost a start most of its time in the dynamic loader and a window with no
// RDP session some 13 MiB. The functions the program calls are in freerdp_entry_points.cpp. What
// every use of FreeRDP needs first (its log routed, the add-in provider registered) is handed to
// its when_loaded.
common::OnDemandLibrary &freerdp_library();

}  // namespace rdp
