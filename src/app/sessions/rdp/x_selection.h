#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The CLIPBOARD selection of an X display read on the calling thread through a connection of
// its own, so that a large text copied in another program never holds up the UI thread, whose
// own X connection would otherwise wait for all of it.
namespace app::sessions::rdp {

struct SelectionText {
    enum class Outcome { Text, NoText, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    std::string text;  // Text: the selection as UTF-8
    size_t size = 0;   // TooLarge: the size the owner announced or sent before it was given up
};

class SelectionReader {
public:
    // A reader on `display` (":0"); none when no X server answers there.
    static std::unique_ptr<SelectionReader> open(const std::string &display);
    ~SelectionReader();
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    // The selection's text (its UTF8_STRING target), at most `limit` bytes. Each wait on the owner
    // lasts at most `step`; `cancel` stops the read within a tenth of a second.
    SelectionText read(size_t limit, std::chrono::milliseconds step, const std::atomic<bool> &cancel);

private:
    struct Connection;
    explicit SelectionReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace app::sessions::rdp
