#include "common/peer_text.h"

#include "common/display_text.h"
#include "common/utf8.h"

namespace common {

std::string peer_text(std::string_view bytes) {
    std::u32string kept;
    for (char32_t code : utf8::decode_lossy(bytes)) {
        if (kept.size() == PEER_TEXT_LIMIT) break;
        if (!is_display_control(code)) kept.push_back(code);
    }
    return utf8::encode(kept);
}

}  // namespace common
