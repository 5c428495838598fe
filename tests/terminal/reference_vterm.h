/*
 * Wraps a libvterm instance so that a test can feed it bytes and then read back cells and the
 * cursor position. The constructor sets up UTF-8 and the alternate screen, and resets the screen
 * layer before use.
 */
#pragma once

#include <vterm.h>

#include <string_view>

namespace terminal::testing {

// libvterm with its screen layer, fed the same bytes as a Terminal for comparison.
class ReferenceVterm {
public:
    ReferenceVterm(int cols, int rows) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        // Replies are thrown away, as only the screen is compared.
        vterm_output_set_callback(
            vt_, [](const char *, size_t, void *) {}, nullptr);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~ReferenceVterm() { vterm_free(vt_); }
    // A copy would free vt_ a second time.
    ReferenceVterm(const ReferenceVterm &) = delete;
    ReferenceVterm &operator=(const ReferenceVterm &) = delete;

    void feed(std::string_view bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }

    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        return cell;
    }

    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm *vt_;
    // Belongs to vt_ and is freed with it.
    VTermScreen *screen_;
};

}  // namespace terminal::testing
