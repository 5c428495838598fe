/*
 * Converts text byte by byte between raw and percent-encoded form, and checks or repairs UTF-8.
 * Both UTF-8 functions walk their input through one scanner, which measures the sequence at the
 * front; they then cut that length off and go on. Decoding escapes does not check the result, so
 * its bytes may be invalid UTF-8.
 */
#include "rdp/url_text.h"

namespace rdp::url_text {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Returns -1 for a non-digit, since 0 is a digit's value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Scans the UTF-8 sequence at the start of non-empty `bytes`: how many bytes it takes and whether
// it is valid. An invalid one takes its longest well-formed beginning (at least one byte), which
// becomes one U+FFFD.
struct Scan {
    size_t length;
    bool valid;
};

Scan scan_sequence(std::string_view bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) return {1, true};
    size_t expected;
    // The first byte can narrow these: E0 and F0 raise the lower bound to shut out overlong forms,
    // ED lowers the upper one to shut out surrogates, and F4 does so to stop at U+10FFFF.
    unsigned lower = 0x80, upper = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        expected = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        expected = 3;
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        expected = 4;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up can start no sequence.
        return {1, false};
    }
    size_t i = 1;
    for (; i < expected && i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < (i == 1 ? lower : 0x80u) || b > (i == 1 ? upper : 0xBFu)) break;
    }
    // Input that ends early also stops short of `expected`. For E2 82 41 the loop breaks at 41 and
    // gives length 2, invalid, so the 41 is scanned afresh as "A".
    return {i, i == expected};
}

}  // namespace

std::string percent_encode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, because a negative char would index outside HEX_DIGITS. Byte E9 becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0x0F];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips the digits, so output is never decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Scan scan = scan_sequence(bytes);
        if (!scan.valid) return false;
        bytes.remove_prefix(scan.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first guess: one invalid byte grows to the three of U+FFFD.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Scan scan = scan_sequence(bytes);
        if (scan.valid)
            out.append(bytes.substr(0, scan.length));
        else
            out.append(REPLACEMENT);
        bytes.remove_prefix(scan.length);
    }
    return out;
}

}  // namespace rdp::url_text
