#include "peers/x_clipboard.h"

#include "peers/process.h"

namespace peers::x_clipboard {

std::vector<std::string> on_display(const std::string &display) { return {"env", "DISPLAY=" + display}; }

bool copy(const std::vector<std::string> &on_display, const std::string &text) {
    std::vector<std::string> argv = on_display;
    // Its streams go to /dev/null: the background server would otherwise hold run()'s pipe open.
    argv.insert(argv.end(),
                {"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text});
    return run(argv) == 0;
}

bool copy_file(const std::vector<std::string> &on_display, const std::string &path) {
    std::vector<std::string> argv = on_display;
    argv.insert(argv.end(), {"sh", "-c", "xclip -selection clipboard -i < \"$0\" >/dev/null 2>&1", path});
    return run(argv) == 0;
}

namespace {

std::optional<std::string> read_target(const std::vector<std::string> &on_display, const std::string &target,
                                       int seconds = 5) {
    std::vector<std::string> argv = on_display;
    argv.insert(argv.end(), {"sh", "-c", "timeout \"$1\" xclip -selection clipboard -o -t \"$0\" 2>/dev/null",
                             target, std::to_string(seconds)});
    std::string text;
    if (run(argv, &text) != 0) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> paste(const std::vector<std::string> &on_display, int seconds) {
    return read_target(on_display, "UTF8_STRING", seconds);
}

bool held(const std::vector<std::string> &on_display) {
    return read_target(on_display, "TARGETS").has_value();
}

}  // namespace peers::x_clipboard
