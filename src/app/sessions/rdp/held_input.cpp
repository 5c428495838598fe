/*
 * Keeps account of presses that still need a release. owe_all_held moves what is held into the
 * pending set, and release_pending then offers those releases to a sender, forgetting the settled
 * ones and keeping the rest for another call. send_release is such a sender, working on the queue
 * stored with each tab.
 */
#include "app/sessions/rdp/held_input.h"

#include <freerdp/input.h>

namespace app::sessions::rdp {
namespace {

template <class Set, class MakeEvent>
unsigned release_each(Set &set, const TabHeld &tab, const ReleaseSender &send, MakeEvent make) {
    unsigned settled = 0;
    // The loop walks a copy because erasing from the set itself would invalidate the iterator in
    // use. A refused item stays in the set, and the ones after it are still tried.
    const Set snapshot = set;
    for (const auto &item : snapshot) {
        if (!send(tab, make(item))) continue;
        set.erase(item);
        ++settled;
    }
    return settled;
}

}  // namespace

void HeldInput::owe_all_held() {
    // Releases still owed from an earlier call are merged, not replaced; the queue and pointer
    // position become the latest ones.
    for (auto &[tab, entry] : held) {
        auto &owed = pending[tab];
        owed.queue = entry.queue;
        owed.keys.insert(entry.keys.begin(), entry.keys.end());
        owed.unicode.insert(entry.unicode.begin(), entry.unicode.end());
        owed.buttons.insert(entry.buttons.begin(), entry.buttons.end());
        owed.x = entry.x;
        owed.y = entry.y;
    }
    held.clear();
}

// With one button and two keys owed and only the last key refused, this returns 2 and the tab
// stays pending with that key.
unsigned HeldInput::release_pending(const ReleaseSender &send) {
    unsigned settled = 0;
    for (auto &[tab, entry] : pending) {
        const uint16_t x = entry.x, y = entry.y;
        settled += release_each(entry.buttons, entry, send, [&](uint16_t button) {
            return ::rdp::RdpInputEvent{::rdp::RdpInputEvent::Mouse{button, x, y}};
        });
        settled += release_each(entry.keys, entry, send, [](uint32_t scancode) {
            return ::rdp::RdpInputEvent{::rdp::RdpInputEvent::Keyboard{scancode, false}};
        });
        settled += release_each(entry.unicode, entry, send, [](uint16_t code) {
            return ::rdp::RdpInputEvent{::rdp::RdpInputEvent::Unicode{KBD_FLAGS_RELEASE, code}};
        });
    }
    // Tabs are removed after the loop, since erasing inside it would break the iteration.
    std::erase_if(pending, [](const auto &item) { return item.second.empty(); });
    return settled;
}

void HeldInput::drop_if_empty(uint32_t tab) {
    const auto found = held.find(tab);
    if (found != held.end() && found->second.empty()) held.erase(found);
}

bool send_release(const TabHeld &tab, const ::rdp::RdpInputEvent &event) {
    if (!tab.queue) return true;
    // Only a full queue keeps the release owed; any other result settles it.
    return tab.queue->try_send(event) != ::rdp::SendResult::Full;
}

}  // namespace app::sessions::rdp
