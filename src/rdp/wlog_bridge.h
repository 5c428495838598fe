#pragma once

#include <spdlog/common.h>

#include <cstdint>
#include <string_view>

// FreeRDP's and WinPR's own log (WLog) written through the program's logger.
namespace rdp::wlog {

// Gives WLog's root a callback appender: each text message goes to the logger named by its WLog
// tag ("com.freerdp.core.nego", ...) at the matching level, and WLog's level follows the
// program's (QUINTARIS_LOG), so nothing of FreeRDP's reaches the terminal on its own. Messages
// that every normal connect produces (FreeRDP's certificate banners, which the program's pin store
// answers, build notes, the Kerberos attempt before NTLM, ...) are debug. Call after
// common::log::init() and before FreeRDP's first use: the routing is set up as FreeRDP loads (at
// once when it already is); a repeated call only sets the level again.
void route_to_logger();

// The program's level for a WLog message of `wlog_level` from `function` under `tag`.
spdlog::level::level_enum level_for(uint32_t wlog_level, std::string_view tag, std::string_view function);

// WLog's level for the program's level filter.
uint32_t wlog_level_for(spdlog::level::level_enum level);

}  // namespace rdp::wlog
