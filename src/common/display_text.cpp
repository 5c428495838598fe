#include "common/display_text.h"

#include <algorithm>
#include <vector>

#include "common/peer_text.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace common {
namespace {

constexpr char32_t LEFT_TO_RIGHT_MARK = 0x200E;
constexpr char32_t FIRST_STRONG_ISOLATE = 0x2068;
constexpr char32_t POP_DIRECTIONAL_ISOLATE = 0x2069;

// A stored text as one line shows it (common::one_line).
std::u32string shown_line(std::string_view text) { return one_line(utf8::decode_lossy(text)); }

// A piece of a shown line: a stored text (isolated) or the program's own separator between two.
struct Part {
    std::u32string text;
    bool isolated;
};

// The parts as one line laid out from the left. Where no part holds a right-to-left character
// nothing can move, and the parts are joined as they are: the marks would change nothing but the
// fonts chosen for the line (a fallback face that has them, with other metrics, shifts the whole
// line). Otherwise each stored text is a unit of its own, whose direction comes from its own first
// letter and stays inside it.
std::string shown_from_the_left(const std::vector<Part> &parts) {
    const bool right_to_left = std::ranges::any_of(
        parts, [](const Part &part) { return std::ranges::any_of(part.text, unicode::is_right_to_left); });
    std::u32string line;
    if (right_to_left) line.push_back(LEFT_TO_RIGHT_MARK);
    for (const auto &[text, isolated] : parts) {
        if (right_to_left && isolated) line.push_back(FIRST_STRONG_ISOLATE);
        line += text;
        if (right_to_left && isolated) line.push_back(POP_DIRECTIONAL_ISOLATE);
    }
    return utf8::encode(line);
}

}  // namespace

std::string entry_name(std::string_view text) {
    static_assert(ENTRY_NAME_LIMIT == PEER_TEXT_LIMIT);
    std::string name(unicode::trim(peer_text(text)));
    if (unicode::draws_nothing(utf8::decode_lossy(name))) return {};
    return name;
}

std::string shown_left_to_right(std::string_view text) {
    return shown_from_the_left({{shown_line(text), true}});
}

std::string shown_address(std::string_view user, std::string_view host, std::string_view port) {
    std::vector<Part> parts;
    if (!user.empty()) {
        parts.push_back({shown_line(user), true});
        parts.push_back({U"@", false});
    }
    parts.push_back({shown_line(host), true});
    parts.push_back({U":", false});
    parts.push_back({shown_line(port), true});
    return shown_from_the_left(parts);
}

}  // namespace common
