/*
 * Checks setting texts: an accepted text comes back unchanged, anything else becomes that
 * setting's fallback, so there is no error to handle. The choices go through one_of; only the
 * resolution is a pattern.
 */
#include "db/validators.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace db {
namespace {

// The test for empty is needed because all_of is true for no characters.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The fallback need not be in the list: "TrueColor" comes back as itself either way.
std::string one_of(const std::string &text, std::initializer_list<std::string_view> allowed,
                   std::string_view fallback) {
    for (std::string_view choice : allowed)
        if (text == choice) return text;
    return std::string(fallback);
}

}  // namespace

std::string validate_resolution(const std::string &text) {
    if (text == "Adaptive") return text;
    size_t x = text.find('x');
    if (x == std::string::npos) return "Adaptive";
    std::string_view view(text);
    // The split is at the first x: "1920x1080x2" leaves "1080x2" and fails, and "x1080" fails on
    // its empty width. Size is not limited, so "0x0" passes.
    if (!all_digits(view.substr(0, x)) || !all_digits(view.substr(x + 1))) return "Adaptive";
    return text;
}

std::string validate_security_protocol(const std::string &text) {
    return one_of(text, {"RDP", "TLS", "NLA", "AAD", "Auto"}, "Auto");
}

std::string validate_vnc_color_depth(const std::string &text) {
    return one_of(text, {"LowColor", "HighColor"}, "TrueColor");
}

std::string validate_resolution_scale(const std::string &text) {
    return one_of(text, {"70%", "85%"}, "100%");
}

std::string validate_quality(const std::string &text) {
    return one_of(text, {"Poor", "Medium", "Good", "Best"}, "Medium");
}

std::string validate_vnc_security_mode(const std::string &text) { return one_of(text, {"Standard"}, "TLS"); }

}  // namespace db
