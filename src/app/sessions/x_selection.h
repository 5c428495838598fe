#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The CLIPBOARD selection of an X display read on the calling thread through a connection of
// its own, so that a large text copied in another program never holds up the UI thread, whose
// own X connection would otherwise wait for all of it.
//
// A read that is given up (too large, cancelled, an owner not known that went quiet) is ended as
// the selection protocol ends it: the owner of an incremental transfer is sent for its pieces,
// which are thrown away, until its empty last one, however long it pauses on the way, for as long
// as its window is there. Owners that serve one requestor at a time (xclip) serve nobody else
// until then.
namespace app::sessions {

struct SelectionText {
    enum class Outcome { Text, NoText, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    std::string text;  // Text: the selection as UTF-8
    // TooLarge: what is known of the size when the text was given up, a lower bound when
    // `at_least` is set (an incremental owner need not announce its whole size).
    size_t size = 0;
    bool at_least = false;
};

// When a read given up as too large is answered.
enum class TooLargeAnswer {
    AtOnce,
    // Once its owner has sent the rest, which is thrown away (while the owner goes on sending,
    // each pause at most `step`): an owner that serves one requestor at a time serves others
    // from the answer on.
    OnceTheOwnerIsFree,
};

class SelectionReader {
public:
    // A reader on `display` (":0"); none when no X server answers there.
    static std::unique_ptr<SelectionReader> open(const std::string &display);
    ~SelectionReader();
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    // The selection's text (its UTF8_STRING target), at most `limit` bytes. An owner is waited for
    // as long as its window is there, however long it pauses (a program stalled for a while goes on
    // and hands the text over), and no longer once it has gone; one whose window was not found,
    // only while it is heard of within `step`. `cancel` stops the read within a tenth of a second.
    // Transfers given up before are ended meanwhile.
    SelectionText read(size_t limit, std::chrono::milliseconds step, const std::atomic<bool> &cancel,
                       TooLargeAnswer too_large = TooLargeAnswer::AtOnce);

    // Whether transfers that were given up are still being ended.
    bool ending() const;
    // Ends the transfers given up before, until none is left or `cancel` is set. An owner is
    // waited for until its window goes; one whose window was not found, only while it is heard of
    // within `step`.
    void finish_ending(std::chrono::milliseconds step, const std::atomic<bool> &cancel);

private:
    struct Connection;
    explicit SelectionReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace app::sessions
