#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace rdp {

// Why a server ends the session (ERRINFO_*), when `pdu`, one whole slow-path PDU as a server
// sends it over TLS, says so: a Set Error Info PDU's errorInfo, or what FreeRDP makes of the reason
// of a Disconnect Provider Ultimatum (a sign-out for "user requested", else a disconnect by the
// server). None for any other PDU, a fast-path one included.
std::optional<uint32_t> error_info_of(std::span<const uint8_t> pdu);

}  // namespace rdp
