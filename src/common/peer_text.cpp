#include "common/peer_text.h"

#include "common/unicode.h"
#include "common/utf8.h"

namespace common {

bool is_display_control(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return true;
    if (code == 0x061C || code == 0x200E || code == 0x200F) return true;
    if (code >= 0x202A && code <= 0x202E) return true;
    return code >= 0x2066 && code <= 0x2069;
}

bool is_line_break(char32_t code) {
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

namespace {

constexpr char32_t BEL = 0x07;
constexpr char32_t CAN = 0x18;
constexpr char32_t SUB = 0x1A;
constexpr char32_t ESC = 0x1B;
constexpr char32_t CSI_8BIT = 0x9B;
constexpr char32_t ST_8BIT = 0x9C;

bool in(char32_t code, char32_t first, char32_t last) { return code >= first && code <= last; }

// DCS, SOS, OSC, PM and APC, in their 8-bit forms: each opens a string that runs to ST.
bool opens_string_8bit(char32_t code) {
    return code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F;
}

// The same after ESC: P, X, ], ^ and _.
bool opens_string(char32_t code) {
    return code == 'P' || code == 'X' || code == ']' || code == '^' || code == '_';
}

class SequenceSkipper {
public:
    explicit SequenceSkipper(std::u32string_view text) : text_(text) {}

    std::u32string run() {
        std::u32string kept;
        kept.reserve(text_.size());
        while (at_ < text_.size()) {
            const char32_t code = text_[at_++];
            if (code == ESC)
                skip_escape();
            else if (code == CSI_8BIT)
                skip_csi();
            else if (opens_string_8bit(code))
                skip_string();
            else
                kept.push_back(code);
        }
        return kept;
    }

private:
    bool next_in(char32_t first, char32_t last) const {
        return at_ < text_.size() && in(text_[at_], first, last);
    }

    // After ESC. An ESC before anything it could introduce goes alone.
    void skip_escape() {
        if (at_ == text_.size()) return;
        const char32_t code = text_[at_];
        if (code == '[') {
            ++at_;
            skip_csi();
        } else if (opens_string(code)) {
            ++at_;
            skip_string();
        } else if (in(code, 0x20, 0x2F)) {
            while (next_in(0x20, 0x2F)) ++at_;
            if (next_in(0x30, 0x7E)) ++at_;
        } else if (in(code, 0x30, 0x7E)) {
            ++at_;
        }
    }

    // Parameters, intermediates and the final character; a character that fits none of them
    // ends the sequence and is read on its own.
    void skip_csi() {
        while (next_in(0x20, 0x3F)) ++at_;
        if (next_in(0x40, 0x7E)) ++at_;
    }

    // Up to ST (ESC \ or its 8-bit form) or BEL; CAN and SUB cancel it, and any other ESC ends it
    // and starts a sequence of its own.
    void skip_string() {
        while (at_ < text_.size()) {
            const char32_t code = text_[at_];
            if (code == ESC) {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '\\') at_ += 2;
                return;
            }
            ++at_;
            if (code == ST_8BIT || code == BEL || code == CAN || code == SUB) return;
        }
    }

    std::u32string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::u32string without_control_sequences(std::u32string_view text) { return SequenceSkipper(text).run(); }

std::u32string one_line(std::u32string_view text) {
    std::u32string line;
    line.reserve(text.size());
    bool parted = false;  // a line break came since the last character kept
    size_t marks = 0;     // combining marks kept on the last character
    for (char32_t code : text) {
        if (is_line_break(code)) {
            parted = true;
            continue;
        }
        if (is_display_control(code)) continue;
        if (!unicode::extends_character(code)) {
            if (parted && !line.empty() && line.back() != U' ' && code != U' ') line.push_back(U' ');
            parted = false;
            marks = 0;
        } else if (unicode::is_combining_mark(code)) {
            if (marks == COMBINING_MARKS_KEPT) continue;
            ++marks;
        }
        line.push_back(code);
    }
    return line;
}

std::string peer_text(std::string_view bytes, size_t limit) {
    std::u32string line = one_line(without_control_sequences(utf8::decode_lossy(bytes)));
    if (line.size() > limit) line.resize(limit);
    return utf8::encode(line);
}

}  // namespace common
