#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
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

// Holds the CLIPBOARD selection of `display` with a short `text`, from an X connection of its own,
// and answers each request (its targets, or the text as UTF8_STRING) only `delay` after it came
// (never with NEVER), as a busy or hung program does. Throws when the display cannot be opened.
class LateOwner {
public:
    static constexpr std::chrono::milliseconds NEVER = std::chrono::milliseconds::max();

    LateOwner(const std::string &display, std::string text, std::chrono::milliseconds delay);
    ~LateOwner();
    LateOwner(const LateOwner &) = delete;
    LateOwner &operator=(const LateOwner &) = delete;

    // Whether it holds the selection (it has taken it and not lost it since).
    bool holding() const { return holding_.load(); }
    // Requests for the text answered so far.
    int texts_answered() const { return texts_answered_.load(); }
    // Requests that came so far, for its targets and for the text.
    int targets_asked() const { return targets_asked_.load(); }
    int texts_asked() const { return texts_asked_.load(); }

private:
    void run(std::string text, std::chrono::milliseconds delay);

    void *connection_;  // xcb_connection_t *
    uint32_t window_ = 0;
    std::atomic<bool> stop_{false}, holding_{false};
    std::atomic<int> texts_answered_{0}, targets_asked_{0}, texts_asked_{0};
    std::thread thread_;
};

}  // namespace peers::x_clipboard
