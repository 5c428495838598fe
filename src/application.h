#pragma once

namespace app {

// The headlines of a start that cannot take its store, one for each cause.
inline constexpr const char *STORE_FAILURE_TEXT =
    "Quintaris could not open its local database. Another copy of Quintaris may already be running, or "
    "the database file may be corrupt \u2014 close any other instances and try again.";
inline constexpr const char *ANOTHER_COPY_TEXT =
    "Quintaris is already running. Switch to its open window, or close it and try again.";
inline constexpr const char *ENDING_COPY_TEXT = "Quintaris is still closing. Try again in a moment.";
inline constexpr const char *STORE_HELD_TEXT =
    "Quintaris could not open its local database: another program is keeping the database file locked. "
    "Close that program and try again.";
inline constexpr const char *NEWER_STORE_TEXT =
    "Quintaris could not open its local database: it was made by a newer version of Quintaris.";

// The normal start in its fixed order, the event loop, then shutdown (every RDP session stopped
// and joined). Returns the exit status: 0, or 1 after a failed start, whose text is written to
// standard error and, for a store that cannot be taken while a display is there, also shown in
// a window of its own.
int run_application(int argc, char **argv);

}  // namespace app
