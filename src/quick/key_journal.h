#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <deque>

class QKeyEvent;
class QQuickItem;

// The X key presses made in an item, in the order they were typed, and which of them the input
// method took. Qt's input contexts take the presses of a composition (a dead key, a compose
// sequence, a word of an input method) as X's events are read, and send the composed text at once,
// while the presses they pass on reach the item only once every event read with them has been:
// typed quickly, x then ^ then e would reach the item as ê before x. The journal gives each press
// and each text of the input method its place in the typing order. It also tells a press that
// ends a composition going on (a Backspace, an Escape or a letter without that accent after a dead
// key, which Qt's input context passes on as if nothing had been typed before it) from one that
// follows none, or follows only presses the input method took for itself (an input method
// framework's hotkey, such as Ctrl+Space to switch input methods). Watches the X key presses of
// the application for as long as it lives; on other platforms it sees none, and things take their
// places in the order they reach the item.
class KeyJournal : public QAbstractNativeEventFilter {
public:
    explicit KeyJournal(const QQuickItem &item);
    ~KeyJournal() override;
    KeyJournal(const KeyJournal &) = delete;
    KeyJournal &operator=(const KeyJournal &) = delete;

    struct Place {
        std::uint64_t order = 0;  // earlier presses and texts have smaller ones
        // The presses the input method took since the last one that reached the item or that it
        // answered began a composition (a dead key, the Compose key), which this press ends.
        bool in_composition = false;
    };
    // A press reached the item.
    Place delivered(const QKeyEvent &press);
    // The input method committed a text or changed what it shows: the place of its text. The
    // presses it took until now are done with.
    std::uint64_t input_method_answered();
    // The item gained or lost the keyboard: what was typed before went elsewhere.
    void focus_changed() { presses_.clear(); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    struct Press {
        std::uint32_t keycode = 0;
        std::uint16_t state = 0;  // the modifiers and the layout it was typed with, as X gives them
        std::uint32_t time = 0;
        std::uint64_t order = 0;
        bool delivered = false;
        bool answered = false;  // the input method answered while it was the latest press
    };
    // The presses kept: enough for those still on their way to the item, and the one before each.
    static constexpr std::size_t KEPT = 64;

    bool ends_composition(std::deque<Press>::const_iterator press) const;

    const QQuickItem &item_;
    std::deque<Press> presses_;  // oldest first
    std::uint64_t next_order_ = 1;
};
