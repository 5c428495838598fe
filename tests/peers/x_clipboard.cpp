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

namespace {

std::optional<std::string> read_target(const std::vector<std::string> &on_display,
                                       const std::string &target) {
    std::vector<std::string> argv = on_display;
    argv.insert(argv.end(),
                {"sh", "-c", "timeout 5 xclip -selection clipboard -o -t \"$0\" 2>/dev/null", target});
    std::string text;
    if (run(argv, &text) != 0) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> paste(const std::vector<std::string> &on_display) {
    return read_target(on_display, "UTF8_STRING");
}

bool held(const std::vector<std::string> &on_display) {
    return read_target(on_display, "TARGETS").has_value();
}

}  // namespace peers::x_clipboard
