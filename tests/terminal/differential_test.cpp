// Feeds the same bytes to Terminal and to libvterm and compares characters, attributes,
// colours and the cursor.
//
// Deliberate differences, each handled where noted:
//  in `compare` (cells and cursor):
//   - erasing fills with the pen's background only; libvterm erases with the whole pen;
//   - a wide character that does not fit in the last column leaves a filler cell here;
//   - overwriting one half of a wide character leaves the other half in both, but libvterm
//     reports the widths of the survivors differently;
//   - after a wide character in the last two columns the cursor is on its right half here;
//   - DIM is not compared (libvterm has no faint attribute);
//  in the generator (sequences kept out of the corpus, or preceded by a carriage return):
//   - scroll regions reaching beyond the screen are refused here, clamped by libvterm;
//   - the alternate screen starts with default cells, resets the scroll region and keeps its
//     own saved cursor; switching off while off does nothing; ESC 8 without ESC 7 does nothing;
//   - the saved cursor carries origin mode and the character sets here (as in xterm), not in
//     libvterm;
//   - cursor up and down stop at the scroll margins, next and previous line ignore them, and
//     inserting or deleting characters works outside the region;
//   - inserting and deleting lines return to column 0;
//   - a line feed and a tab clear a pending wrap; without autowrap no wrap is left pending to
//     be taken later, and a wide character in the last column is dropped.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "fixture.h"
#include "reference_vterm.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

using testing::ReferenceVterm;

bool same_color(Color ours, const VTermColor &theirs, bool foreground) {
    switch (ours.kind) {
        case Color::Kind::Default:
            return foreground ? VTERM_COLOR_IS_DEFAULT_FG(&theirs) : VTERM_COLOR_IS_DEFAULT_BG(&theirs);
        case Color::Kind::Indexed:
            return VTERM_COLOR_IS_INDEXED(&theirs) && !VTERM_COLOR_IS_DEFAULT_FG(&theirs) &&
                   !VTERM_COLOR_IS_DEFAULT_BG(&theirs) && theirs.indexed.idx == ours.a;
        case Color::Kind::Rgb:
            return VTERM_COLOR_IS_RGB(&theirs) && theirs.rgb.red == ours.a && theirs.rgb.green == ours.b &&
                   theirs.rgb.blue == ours.c;
    }
    return false;
}

// Describes the first difference between the two screens, or returns empty.
std::string compare(const Terminal &ours, const ReferenceVterm &theirs) {
    std::ostringstream out;
    for (unsigned r = 0; r < ours.rows(); ++r) {
        for (unsigned c = 0; c < ours.cols(); ++c) {
            const Cell &cell = ours.screen_row(r)[c];
            if (cell.width == 0) continue;  // libvterm keeps no cell of its own for a right half
            const VTermScreenCell ref = theirs.cell(static_cast<int>(r), static_cast<int>(c));
            const char32_t ref_ch = ref.chars[0] == 0 ? U' ' : ref.chars[0];
            const bool ref_underline = ref.attrs.underline != 0;
            // DIM is not compared: libvterm keeps no faint attribute.
            const bool attrs_equal = ((cell.flags & cell_flags::BOLD) != 0) == (ref.attrs.bold != 0) &&
                                     ((cell.flags & cell_flags::ITALIC) != 0) == (ref.attrs.italic != 0) &&
                                     ((cell.flags & cell_flags::UNDERLINE) != 0) == ref_underline &&
                                     ((cell.flags & cell_flags::INVERSE) != 0) == (ref.attrs.reverse != 0) &&
                                     ((cell.flags & cell_flags::STRIKE) != 0) == (ref.attrs.strike != 0);
            // Erased cells take only the pen's background here and the whole pen (foreground and
            // attributes) in libvterm; neither shows on a plain blank, so they are compared only
            // where they can be seen.
            const bool plain_blank = cell.ch == U' ' && (cell.flags & ~cell_flags::WRAPPED) == 0;
            const bool fg_shows =
                cell.ch != U' ' ||
                (cell.flags & (cell_flags::UNDERLINE | cell_flags::STRIKE | cell_flags::INVERSE)) != 0;
            // A wide character that does not fit in the last column leaves a filler cell here;
            // libvterm leaves that cell as it was.
            const bool wide_filler = plain_blank && cell.flags == cell_flags::WRAPPED && cell.fg == Color{} &&
                                     c + 1 == ours.cols();
            // Overwriting the left half of a wide character leaves its right half in both; libvterm
            // then reports the new narrow character as two cells wide.
            const bool orphan_right_half_follows =
                cell.width == 1 && c + 1 < ours.cols() && ours.screen_row(r)[c + 1].width == 0;
            // Overwriting the right half leaves the left half at width 2 here; libvterm reports it as
            // one cell wide.
            const bool right_half_overwritten =
                cell.width == 2 && c + 1 < ours.cols() && ours.screen_row(r)[c + 1].width != 0;
            const bool width_equal = cell.width == static_cast<unsigned>(ref.width) ||
                                     (orphan_right_half_follows && ref.width == 2) ||
                                     (right_half_overwritten && ref.width == 1);
            if (wide_filler) continue;
            const bool equal = cell.ch == ref_ch && width_equal && (plain_blank || attrs_equal) &&
                               (!fg_shows || same_color(cell.fg, ref.fg, true)) &&
                               same_color(cell.bg, ref.bg, false);
            if (!equal) {
                out << "cell (" << r << "," << c << "): ours U+" << std::hex << static_cast<unsigned>(cell.ch)
                    << " w" << std::dec << int(cell.width) << " flags " << int(cell.flags) << " fg "
                    << int(cell.fg.kind) << "/" << int(cell.fg.a) << " bg " << int(cell.bg.kind) << "/"
                    << int(cell.bg.a) << "; libvterm U+" << std::hex << static_cast<unsigned>(ref_ch)
                    << std::dec << " w" << int(ref.width) << " bold " << ref.attrs.bold << " ul "
                    << ref.attrs.underline << " it " << ref.attrs.italic << " rev " << ref.attrs.reverse
                    << " st " << ref.attrs.strike << " fg type " << int(ref.fg.type) << " idx "
                    << int(ref.fg.indexed.idx) << " bg type " << int(ref.bg.type) << " idx "
                    << int(ref.bg.indexed.idx);
                return out.str();
            }
        }
    }
    const VTermPos pos = theirs.cursor();
    // After a wide character in the last two columns the cursor waits on its right half here
    // and on its left half in libvterm, until it moves.
    const unsigned col = ours.cursor_col();
    const bool col_equal = static_cast<unsigned>(pos.col) == col ||
                           (ours.pending_wrap() && static_cast<unsigned>(pos.col) + 1 == col);
    if (static_cast<unsigned>(pos.row) != ours.cursor_row() || !col_equal) {
        out << "cursor: ours " << ours.cursor_row() << "," << ours.cursor_col() << " libvterm " << pos.row
            << "," << pos.col;
    }
    return out.str();
}

// Random byte streams from the grammar both emulators implement alike.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string piece() {
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
                return word();
            case 3:
                // A line feed clears a pending wrap here, not in libvterm (which then wraps once
                // more), so vertical moves come after a carriage return.
                return one_of({"\r\n", "\r\v", "\r", "\b", "\t",
                               "\r\x1b"
                               "D",
                               "\x1b"
                               "E",
                               "\r\x1bM"});
            case 4:
                if (pick(6) == 0) {
                    // Inserting and deleting lines also returns to column 0 here; libvterm keeps the
                    // column, so a carriage return follows.
                    return csi(std::to_string(pick(30)), one_of({"L", "M"})) + "\r";
                }
                // libvterm inserts and deletes characters only while the cursor is inside the scroll
                // region; here they work on any row.
                if (!region_set_ && pick(8) == 0) return csi(std::to_string(pick(30)), one_of({"@", "P"}));
                // With a scroll region set, cursor up and down stop at its margins here (as in xterm)
                // and not in libvterm, while next and previous line ignore it here and stop at it in
                // libvterm. So these moves are made only without a region.
                if (!region_set_ && pick(4) == 0)
                    return csi(std::to_string(pick(30)), one_of({"A", "B", "e", "E", "F"}));
                return csi(std::to_string(pick(30)),
                           one_of({"C", "D", "G", "d", "X", "S", "T", "I", "`", "a"}));
            case 5:
                return csi(std::to_string(1 + pick(30)) + ";" + std::to_string(1 + pick(90)), "H");
            case 6:
                return csi(std::to_string(pick(3)), one_of({"J", "K"}));
            case 7:
            case 8:
                return sgr();
            case 9:
                // Regions stay on the screen: a bottom beyond it is refused here, clamped by libvterm.
                if (pick(4) == 0) {
                    region_set_ = true;
                    return csi(std::to_string(1 + pick(6)) + ";" + std::to_string(7 + pick(6)), "r");
                }
                if (pick(2)) return save_or_restore_cursor();
                region_set_ = false;
                return "\x1b[r";
            case 10:
                if (pick(3) == 0) return alt_screen_toggle();
                if (pick(3) == 0) {
                    autowrap_ = !autowrap_;
                    // A pending wrap survives a change of autowrap differently in the two (here it waits
                    // for autowrap, libvterm wraps anyway), so a carriage return drops it first.
                    return autowrap_ ? "\r\x1b[?7h" : "\r\x1b[?7l";
                }
                // Leaving the alternate screen restores the origin mode saved on entering it here, so
                // it changes only on the main screen.
                if (!alt_screen_ && pick(2) == 0) {
                    origin_mode_ = !origin_mode_;
                    cursor_saved_ = false;
                    return origin_mode_ ? "\x1b[?6h" : "\x1b[?6l";
                }
                return pick(2) ? "\x1b[?25h" : "\x1b[?25l";
            default:
                return one_of({"\x1bH", "\x1b[g", "\x1b[3g", "\x1b(0lqk\x1b(B", "\x1b[c"});
        }
    }

private:
    // Switching on paints a fresh screen of default cells here, libvterm erases it with the
    // pen's background; and switching off while already off moves the cursor home in
    // libvterm only. So the pen is reset before switching on, and only real switches occur.
    // Switching also resets the scroll region here, not in libvterm, so the region is reset
    // before every switch.
    std::string alt_screen_toggle() {
        alt_screen_ = !alt_screen_;
        cursor_saved_ = false;
        region_set_ = false;
        return alt_screen_ ? "\x1b[m\x1b[r\x1b[?1049h" : "\x1b[r\x1b[?1049l";
    }

    // The alternate screen keeps its own saved cursor here; libvterm shares one with ESC 7,
    // and restores the home position when nothing was saved. So ESC 7 is only used on the
    // main screen, and ESC 8 only follows an ESC 7 made since the last switch. Origin mode goes
    // with the saved cursor here and not in libvterm, so neither is used while it is on. (The
    // line-drawing piece ends in ASCII, so the character sets are alike at every save and restore.)
    std::string save_or_restore_cursor() {
        if (alt_screen_ || origin_mode_) return "\r";
        if (cursor_saved_ && pick(2))
            return "\x1b"
                   "8";
        cursor_saved_ = true;
        return "\x1b"
               "7";
    }

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    std::string one_of(std::initializer_list<const char *> options) {
        return *(options.begin() + pick(static_cast<unsigned>(options.size())));
    }

    std::string csi(const std::string &params, const std::string &final_byte) {
        return "\x1b[" + params + final_byte;
    }

    std::string word() {
        std::string out;
        for (unsigned i = 0, n = 1 + pick(12); i < n; ++i) {
            switch (pick(10)) {
                case 0:
                    // Without autowrap a wide character in the last column is dropped here and squeezed
                    // in by libvterm, so wide characters are written only with autowrap on.
                    if (autowrap_) common::utf8::append(out, 0x4E00 + pick(0x400));
                    break;
                case 1:
                    common::utf8::append(out, 0xC0 + pick(0x40));
                    break;
                default:
                    out.push_back(static_cast<char>('!' + pick(94)));
                    break;
            }
        }
        return out;
    }

    std::string sgr() {
        static constexpr unsigned PLAIN[] = {0, 1, 3, 4, 7, 9, 22, 23, 24, 27, 29, 39, 49};
        switch (pick(6)) {
            case 0:
                return csi(std::to_string(PLAIN[pick(std::size(PLAIN))]), "m");
            case 1:
                return csi(std::to_string(30 + pick(8)) + ";" + std::to_string(40 + pick(8)), "m");
            case 2:
                return csi(std::to_string(90 + pick(8)) + ";" + std::to_string(100 + pick(8)), "m");
            case 3:
                return csi((pick(2) ? "38;5;" : "48;5;") + std::to_string(pick(256)), "m");
            case 4:
                return csi((pick(2) ? "38;2;" : "48;2;") + std::to_string(pick(256)) + ";" +
                               std::to_string(pick(256)) + ";" + std::to_string(pick(256)),
                           "m");
            default:
                return csi("", "m");
        }
    }

    std::mt19937 rng_;
    bool alt_screen_ = false;
    bool cursor_saved_ = false;
    bool region_set_ = false;
    bool autowrap_ = true;
    bool origin_mode_ = false;
};

TEST(Differential, GeneratedCorporaMatchLibvterm) {
    constexpr unsigned SEEDS = 1000;
    unsigned mismatches = 0;
    for (unsigned seed = 1; seed <= SEEDS && mismatches < 8; ++seed) {
        Generator gen(seed);
        Terminal ours(40, 12);
        ReferenceVterm theirs(40, 12);
        std::string fed;
        for (int i = 0; i < 150; ++i) {
            std::string piece = gen.piece();
            // With a wrap pending the two differ in where the cursor sits after a wide character
            // (its right half here, its left half in libvterm) and in whether a tab clears the
            // pending wrap (here it does). So tabs and CSI sequences go to column 0 first then.
            if (ours.pending_wrap() && (piece.rfind("\x1b[", 0) == 0 || piece[0] == '\t')) {
                piece = "\r" + piece;
            }
            fed += piece;
            ours.feed(piece);
            theirs.feed(piece);
            const std::string diff = compare(ours, theirs);
            if (!diff.empty()) {
                ADD_FAILURE() << "seed " << seed << " after piece " << i << " "
                              << ::testing::PrintToString(piece) << ": " << diff << "\nlast bytes: "
                              << ::testing::PrintToString(
                                     fed.substr(fed.size() > 300 ? fed.size() - 300 : 0));
                ++mismatches;
                break;
            }
        }
    }
}

TEST(Differential, CapturedProgramsMatchLibvterm) {
    for (const char *file : {"ls_color.bin", "vim.bin", "mc.bin", "mc_acs.bin", "tmux.bin", "tmux_acs.bin",
                             "htop.bin", "top.bin"}) {
        const std::string bytes = testing::read_capture(file);
        ASSERT_FALSE(bytes.empty()) << file;
        Terminal ours(80, 24);
        ReferenceVterm theirs(80, 24);
        ours.feed(bytes);
        theirs.feed(bytes);
        EXPECT_EQ(compare(ours, theirs), "") << file;
    }
}

}  // namespace
}  // namespace terminal
