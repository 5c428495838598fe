#pragma once

#include <optional>
#include <string>
#include <vector>

// The CLIPBOARD selection of an X display, through xclip. `on_display` is the command prefix that
// runs a program against the display (e.g. {"env", "DISPLAY=:5"}).
namespace peers::x_clipboard {

std::vector<std::string> on_display(const std::string &display);

// Takes the selection with `text`; xclip keeps serving it in the background until another
// client takes the selection or the display ends.
bool copy(const std::vector<std::string> &on_display, const std::string &text);
// The same with the text of a file that the display's user may read (for texts too large to
// pass on a command line).
bool copy_file(const std::vector<std::string> &on_display, const std::string &path);
// The selection's text; none when nobody holds text there or it took longer than `seconds`.
std::optional<std::string> paste(const std::vector<std::string> &on_display, int seconds = 5);
// Whether a client holds the selection (it answers for its targets).
bool held(const std::vector<std::string> &on_display);

}  // namespace peers::x_clipboard
