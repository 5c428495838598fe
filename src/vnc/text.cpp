/*
 * Turns clipboard bytes into UTF-8 text, decoding them as UTF-8 or else Latin-1 and then dropping
 * control characters.
 */
#include "vnc/text.h"

#include <cstdint>

#include "common/utf8.h"

namespace vnc {
namespace {

bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

template <class Keep>
std::string filtered(std::u32string_view text, Keep keep) {
    std::string out;
    for (const char32_t c : text)
        if (keep(c)) common::utf8::append(out, c);
    return out;
}

}  // namespace

std::string sanitize_clipboard(std::string_view bytes) {
    const auto keep = [](char32_t c) { return c == '\t' || c == '\n' || printable(c); };
    if (common::utf8::is_valid(bytes)) return filtered(common::utf8::decode_lossy(bytes), keep);
    std::u32string latin1;
    // The cast keeps high bytes from sign-extending: 0xE9 becomes U+00E9.
    for (const char b : bytes) latin1.push_back(uint8_t(b));
    return filtered(latin1, keep);
}

}  // namespace vnc
