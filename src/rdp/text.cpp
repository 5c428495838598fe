#include "rdp/text.h"

#include <cstdint>

namespace rdp::text {
namespace {

// Decodes one UTF-8 sequence at `at`; returns the code point and its length, or none with the
// number of bytes that form the broken sequence.
struct Decoded {
    bool valid;
    uint32_t code;
    size_t length;
};

Decoded decode_one(std::string_view bytes, size_t at) {
    uint8_t lead = uint8_t(bytes[at]);
    if (lead < 0x80) return {true, lead, 1};
    size_t length = 0;
    uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2, min = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, min = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, min = 0x10000;
    else
        return {false, 0, 1};
    uint32_t code = lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size() || (uint8_t(bytes[at + k]) & 0xC0) != 0x80) return {false, 0, k};
        code = code << 6 | (uint8_t(bytes[at + k]) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {false, 0, length};
    return {true, code, length};
}

void append_utf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        Decoded decoded = decode_one(bytes, at);
        if (decoded.valid)
            out.append(bytes.substr(at, decoded.length));
        else
            out += "\xEF\xBF\xBD";
        at += decoded.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        Decoded decoded = decode_one(bytes, at);
        if (!decoded.valid) return false;
        at += decoded.length;
    }
    return true;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        Decoded decoded = decode_one(text, at);
        uint32_t code = decoded.valid ? decoded.code : 0xFFFD;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        at += decoded.length;
    }
    return out;
}

}  // namespace rdp::text
