/*
 * Reads the port field digit by digit and gives none for text that is no port.
 */
#include "app/sessions/vnc/port.h"

namespace app::sessions::vnc {

std::optional<uint16_t> parse_vnc_port(const QString &text) {
    QString digits = text.trimmed();
    if (digits.isEmpty()) return DEFAULT_VNC_PORT;
    if (digits.startsWith(u'+')) digits.remove(0, 1);
    if (digits.isEmpty()) return std::nullopt;
    uint32_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + uint32_t(c.unicode() - u'0');
        // Checked after each digit, so a long text cannot overflow `value`; 65536 stops here.
        if (value > 65535) return std::nullopt;
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return uint16_t(value);
}

}  // namespace app::sessions::vnc
