/*
 * Turns a drag's text into a 32-bit number, or nothing when the form or range is wrong.
 */
#include <cstdint>

#include "app/tree/tree.h"

namespace app::tree {

std::optional<int32_t> parse_drag_payload(const QString &payload) {
    qsizetype at = 0;
    if (at < payload.size() && (payload[at] == u'+' || payload[at] == u'-')) ++at;
    if (at == payload.size()) return std::nullopt;
    // Checked by hand because toLongLong would also accept surrounding white space.
    for (qsizetype i = at; i < payload.size(); ++i)
        if (payload[i] < u'0' || payload[i] > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong value = payload.toLongLong(&ok);
    // 2147483648 parses as 64 bits but is refused here.
    if (!ok || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

}  // namespace app::tree
