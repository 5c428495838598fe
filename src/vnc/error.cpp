/*
 * Builds the user-facing text of an error: a fixed prefix for its kind, except for Connect, whose
 * detail stands alone.
 */
#include "vnc/error.h"

namespace vnc {

std::string VncError::display() const {
    switch (kind) {
        case Kind::Io:
            return "I/O error: " + detail;
        case Kind::Connect:
            return detail;
        case Kind::Protocol:
            return "VNC protocol error: " + detail;
        case Kind::Auth:
            return "VNC authentication failed: " + detail;
        case Kind::Security:
            return "VNC security refusal: " + detail;
        case Kind::Bounds:
            return "VNC bounds violation: " + detail;
    }
    // Reached only if kind holds a value outside the enumeration.
    return detail;
}

}  // namespace vnc
