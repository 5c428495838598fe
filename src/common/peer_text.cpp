#include "common/peer_text.h"

#include "common/utf8.h"

namespace common {

bool is_display_control(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return true;
    if (code == 0x061C || code == 0x200E || code == 0x200F) return true;
    if (code >= 0x202A && code <= 0x202E) return true;
    return code >= 0x2066 && code <= 0x2069;
}

std::string peer_text(std::string_view bytes) {
    std::u32string kept;
    for (char32_t code : utf8::decode_lossy(bytes)) {
        if (kept.size() == PEER_TEXT_LIMIT) break;
        if (!is_display_control(code)) kept.push_back(code);
    }
    return utf8::encode(kept);
}

}  // namespace common
