#include "common/display_text.h"

#include "common/peer_text.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace common {
namespace {

constexpr char32_t LEFT_TO_RIGHT_MARK = 0x200E;
constexpr char32_t FIRST_STRONG_ISOLATE = 0x2068;
constexpr char32_t POP_DIRECTIONAL_ISOLATE = 0x2069;

// One part of a line, as a unit of its own: its direction comes from its own first letter and
// stays inside it.
void append_isolated(std::u32string &line, std::string_view part) {
    line.push_back(FIRST_STRONG_ISOLATE);
    line += one_line(utf8::decode_lossy(part));
    line.push_back(POP_DIRECTIONAL_ISOLATE);
}

}  // namespace

std::string entry_name(std::string_view text) {
    static_assert(ENTRY_NAME_LIMIT == PEER_TEXT_LIMIT);
    return std::string(unicode::trim(peer_text(text)));
}

std::string shown_left_to_right(std::string_view text) {
    std::u32string line(1, LEFT_TO_RIGHT_MARK);
    append_isolated(line, text);
    return utf8::encode(line);
}

std::string shown_address(std::string_view user, std::string_view host, std::string_view port) {
    std::u32string line(1, LEFT_TO_RIGHT_MARK);
    if (!user.empty()) {
        append_isolated(line, user);
        line.push_back(U'@');
    }
    append_isolated(line, host);
    line.push_back(U':');
    append_isolated(line, port);
    return utf8::encode(line);
}

}  // namespace common
