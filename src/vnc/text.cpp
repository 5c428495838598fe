#include "vnc/text.h"

#include <cstddef>
#include <cstdint>

#include "vnc/config.h"

namespace vnc {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at `i`, advancing past it; an invalid sequence yields U+FFFD and
// advances past its maximal valid prefix (at least one byte).
char32_t next_code_point(std::string_view s, size_t &i, bool &valid) {
    const auto byte = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t lead = byte(i);
    valid = true;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    char32_t value = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        valid = false;
        return REPLACEMENT;
    }
    size_t k = i + 1;
    for (size_t n = 1; n < length; ++n, ++k) {
        const uint8_t lo = n == 1 ? low : 0x80;
        const uint8_t hi = n == 1 ? high : 0xBF;
        if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
            i = k;
            valid = false;
            return REPLACEMENT;
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return value;
}

bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

template <class Keep>
std::string filter_utf8(std::string_view bytes, Keep keep, size_t limit) {
    std::string out;
    size_t kept = 0, i = 0;
    bool valid = true;
    while (i < bytes.size() && kept < limit) {
        const char32_t c = next_code_point(bytes, i, valid);
        if (!keep(c)) continue;
        append_utf8(out, c);
        ++kept;
    }
    return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    return filter_utf8(
        bytes, [](char32_t) { return true; }, SIZE_MAX);
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    bool valid = true;
    while (i < bytes.size()) {
        next_code_point(bytes, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::string sanitize_desktop_name(std::string_view bytes) {
    return filter_utf8(bytes, printable, MAX_DESKTOP_NAME_CHARS);
}

std::string sanitize_cert_value(std::string_view bytes) { return filter_utf8(bytes, printable, SIZE_MAX); }

std::string sanitize_clipboard(std::string_view bytes) {
    const auto keep = [](char32_t c) { return c == '\t' || c == '\n' || printable(c); };
    if (is_valid_utf8(bytes)) return filter_utf8(bytes, keep, SIZE_MAX);
    std::string out;
    for (const char b : bytes) {
        const char32_t c = uint8_t(b);
        if (keep(c)) append_utf8(out, c);
    }
    return out;
}

}  // namespace vnc
