/*
 * Keeps a record of what is pressed, built from the events a session sends, and turns it into the
 * events that release it all. Each event noted adds its button, scancode or Unicode code to a set
 * or takes it out, so the sets hold just what has gone down without coming up. Making the releases
 * leaves the record as it is; it empties as those events are noted in their turn. There is no
 * lock, so both belong on one thread.
 */
#include "rdp/held_on_server.h"

#include <freerdp/input.h>

namespace rdp {
namespace {

// Each is a single flag bit, so one event's flags can be tested against them in turn and the bit
// itself serves as the item held.
constexpr uint16_t BUTTONS[] = {PTR_FLAGS_BUTTON1, PTR_FLAGS_BUTTON2, PTR_FLAGS_BUTTON3};

// A set makes repeats harmless: a key that repeats while held is stored once, and a release of
// something not held changes nothing.
template <class Set, class Item>
void follow(Set &held, const Item &item, bool pressed) {
    if (pressed)
        held.insert(item);
    else
        held.erase(item);
}

}  // namespace

// An event that is none of the three kinds handled here leaves the record unchanged.
void HeldOnServer::note(const RdpInputEvent &event) {
    if (const auto *mouse = std::get_if<RdpInputEvent::Mouse>(&event.value)) {
        // A wheel turn holds nothing down, so it must neither enter a button nor move the position
        // kept for the releases.
        if (mouse->flags & (PTR_FLAGS_WHEEL | PTR_FLAGS_HWHEEL)) return;
        for (const uint16_t button : BUTTONS) {
            if (!(mouse->flags & button)) continue;
            // The down flag tells a press from a release: BUTTON1 with DOWN inserts BUTTON1,
            // BUTTON1 alone erases it.
            follow(buttons_, button, mouse->flags & PTR_FLAGS_DOWN);
            // Set only when a button flag is present, so a plain move leaves the position of the
            // last button event in place.
            x_ = mouse->x;
            y_ = mouse->y;
        }
    } else if (const auto *key = std::get_if<RdpInputEvent::Keyboard>(&event.value)) {
        follow(keys_, key->scancode, key->down);
    } else if (const auto *unicode = std::get_if<RdpInputEvent::Unicode>(&event.value)) {
        // Unicode events mark the release, not the press, so the test is negated. Only the code is
        // kept; the event's other flags are not.
        follow(unicode_, unicode->code, !(unicode->flags & KBD_FLAGS_RELEASE));
    }
}

// The events are copies, so a caller may pass them to note, which changes the sets, while going
// through the result.
std::vector<RdpInputEvent> HeldOnServer::releases() const {
    std::vector<RdpInputEvent> events;
    // A button's flag without PTR_FLAGS_DOWN is its release. All buttons are released at the one
    // position kept, wherever each was pressed.
    for (const uint16_t button : buttons_) events.push_back({RdpInputEvent::Mouse{button, x_, y_}});
    for (const uint32_t scancode : keys_) events.push_back({RdpInputEvent::Keyboard{scancode, false}});
    for (const uint16_t code : unicode_)
        events.push_back({RdpInputEvent::Unicode{uint16_t(KBD_FLAGS_RELEASE), code}});
    return events;
}

}  // namespace rdp
