#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace common::crash_report {

// The endpoint of the crash-report service:
// https://<32 hex digits public key>@<host>[:<port>][/<path>]/<numeric project id>.
struct Dsn {
    std::string public_key;
    std::string host;  // as written, an IPv6 literal with its brackets
    int port = 443;
    std::string path_prefix;  // "" or "/a/b", without a trailing slash
    std::string project_id;

    // Where envelopes are posted.
    std::string envelope_url() const;
    // The DSN text itself, as the envelope header names it.
    std::string text() const;
};

// Only https, no secret part, a 32-hex-digit key and a numeric project id are accepted. The
// error names what is wrong without repeating the DSN.
common::Result<Dsn> parse_dsn(std::string_view text);

}  // namespace common::crash_report
