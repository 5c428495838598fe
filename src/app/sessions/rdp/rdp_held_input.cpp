/*
 * Makes up the releases of keys and buttons held down in RDP tabs. `owe_all_held` moves what is
 * held to `pending`, and `release_pending` tries to send a release for each item there. What the
 * sender refuses stays owed for the next call.
 */
#include "app/sessions/rdp/rdp_held_input.h"

#include "rdp/registries.h"

namespace app::rdp_input {
namespace {

constexpr uint16_t RELEASE = 0x8000;

template <class Set, class MakeEvent>
unsigned release_each(Set &set, uint32_t tab, const ReleaseSender &send, MakeEvent make) {
    unsigned settled = 0;
    // The loop runs over a copy, because erasing from the set being walked would invalidate the
    // iterator.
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
    for (auto &[tab, entry] : held) {
        // Merged with what the tab already owes: an item owed twice is released once, and the
        // newer pointer position wins.
        auto &owed = pending[tab];
        owed.keys.insert(entry.keys.begin(), entry.keys.end());
        owed.unicode.insert(entry.unicode.begin(), entry.unicode.end());
        owed.buttons.insert(entry.buttons.begin(), entry.buttons.end());
        owed.x = entry.x;
        owed.y = entry.y;
    }
    held.clear();
}

unsigned HeldInput::release_pending(const ReleaseSender &send) {
    unsigned settled = 0;
    for (auto &[tab, entry] : pending) {
        const uint16_t x = entry.x, y = entry.y;
        settled += release_each(entry.buttons, tab, send, [&](uint16_t button) {
            return rdp::RdpInputEvent{rdp::RdpInputEvent::Mouse{button, x, y}};
        });
        settled += release_each(entry.keys, tab, send, [](const std::pair<uint16_t, uint16_t> &key) {
            // The flags stored with the key are kept beside the release bit, so 0x0100 is sent as
            // 0x8100.
            return rdp::RdpInputEvent{
                rdp::RdpInputEvent::Keyboard{uint16_t(RELEASE | key.first), key.second}};
        });
        settled += release_each(entry.unicode, tab, send, [](uint16_t code) {
            return rdp::RdpInputEvent{rdp::RdpInputEvent::Unicode{RELEASE, code}};
        });
    }
    std::erase_if(pending, [](const auto &item) { return item.second.empty(); });
    return settled;
}

void HeldInput::drop_if_empty(uint32_t tab) {
    const auto found = held.find(tab);
    if (found != held.end() && found->second.empty()) held.erase(found);
}

bool send_release(uint32_t tab, const rdp::RdpInputEvent &event) {
    const auto sender = rdp::ffi::get_input_channel(tab);
    // Without a channel there is nothing to send to, so the release counts as settled. Only a full
    // queue returns false and keeps it owed.
    if (!sender) return true;
    return sender->try_send(event) != rdp::SendResult::Full;
}

}  // namespace app::rdp_input
