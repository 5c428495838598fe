#pragma once

// FreeRDP and WinPR are loaded on their first use, not when the program starts: they and the
// libraries they pull in (video codecs, printing, USB, audio, Kerberos, ...) are about a hundred
// shared objects, which cost a start most of its time in the dynamic loader and a window with no
// RDP session some 18 MiB. The entry points the program calls (freerdp_entry_points.cpp) are
// defined here with FreeRDP's own signatures and reach the loaded library through `function`.
namespace rdp::freerdp_library {

// Runs `prepare` once FreeRDP is loaded: at once when it already is, else right after it loads
// and before the call that loaded it goes on. What every use of FreeRDP needs first (its log
// routed, the add-in provider registered) is handed over here.
void when_loaded(void (*prepare)());

// The address of FreeRDP's or WinPR's function `name`, loading FreeRDP first when it is not yet.
// A FreeRDP that cannot be loaded or lacks the function ends the process with the loader's reason,
// as the dynamic loader did at start before FreeRDP was loaded on demand.
void *function(const char *name);

// Whether FreeRDP has been loaded into this process.
bool loaded();

}  // namespace rdp::freerdp_library
