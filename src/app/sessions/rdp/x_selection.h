#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The CLIPBOARD selection of an X display read on the calling thread through a connection of
// its own, so that a large text copied in another program never holds up the UI thread, whose
// own X connection would otherwise wait for all of it.
namespace app::x_selection {

struct Text {
    enum class Outcome { Text, NoText, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    std::string text;  // Text: the selection as UTF-8
    size_t size = 0;   // TooLarge: the size the owner announced or sent before it was given up
};

class Reader {
public:
    // A reader on `display` (":0"); none when no X server answers there.
    static std::unique_ptr<Reader> open(const std::string &display);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The selection's text (its UTF8_STRING target), at most `limit` bytes. Each wait on the owner
    // lasts at most `step`; `cancel` stops the read within a tenth of a second.
    Text read(size_t limit, std::chrono::milliseconds step, const std::atomic<bool> &cancel);

private:
    struct Connection;
    explicit Reader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace app::x_selection
