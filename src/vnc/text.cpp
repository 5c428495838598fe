#include "vnc/text.h"

#include <cstddef>
#include <cstdint>

#include "common/utf8.h"

namespace vnc {
namespace {

bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

template <class Keep>
std::string filter_utf8(std::string_view bytes, Keep keep, size_t limit) {
    std::string out;
    size_t kept = 0;
    for (char32_t c : common::utf8::decode_lossy(bytes)) {
        if (kept == limit) break;
        if (!keep(c)) continue;
        common::utf8::append(out, c);
        ++kept;
    }
    return out;
}

}  // namespace

std::string sanitize_cert_value(std::string_view bytes) { return filter_utf8(bytes, printable, SIZE_MAX); }

std::string sanitize_clipboard(std::string_view bytes) {
    const auto keep = [](char32_t c) { return c == '\t' || c == '\n' || printable(c); };
    if (common::utf8::is_valid(bytes)) return filter_utf8(bytes, keep, SIZE_MAX);
    std::string out;
    for (const char b : bytes) {
        const char32_t c = uint8_t(b);
        if (keep(c)) common::utf8::append(out, c);
    }
    return out;
}

}  // namespace vnc
