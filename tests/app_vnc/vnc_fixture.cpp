/*
 * Splits a recorded stream of client bytes into whole messages, so that a test can look at them
 * one by one: the fixed-size handshake is skipped, then each message's length comes from its type
 * byte and, for the types that vary, from a count in its header.
 */
#include "vnc_fixture.h"

namespace app_vnc_test {

std::vector<std::vector<uint8_t>> client_messages(const std::vector<uint8_t> &received) {
    constexpr size_t HANDSHAKE = 12 + 1 + 1 + 20 + 60;
    std::vector<std::vector<uint8_t>> out;
    const auto u16 = [&](size_t i) { return size_t(received[i] << 8 | received[i + 1]); };
    const auto u32 = [&](size_t i) { return u16(i) << 16 | u16(i + 2); };
    for (size_t at = HANDSHAKE; at < received.size();) {
        size_t length = 0;
        switch (received[at]) {
            case 3:
                length = 10;
                break;
            case 4:
                length = 8;
                break;
            case 5:
                length = 6;
                break;
            case 6:
                // The length field is read only if its bytes have arrived; until then 8 is already
                // more than what is left, so the loop ends below. A field of 5 gives 13 bytes.
                length = at + 8 <= received.size() ? 8 + u32(at + 4) : 8;
                break;
            case 150:
                length = 10;
                break;
            case 248:
                length = at + 9 <= received.size() ? 9 + size_t(received[at + 8]) : 9;
                break;
            case 255:
                length = 12;
                break;
            case 251:
                length = at + 8 <= received.size() ? 8 + 16 * size_t(received[at + 6]) : 8;
                break;
            default:
                ADD_FAILURE() << "unknown client message type " << int(received[at]);
                return out;
        }
        // A message cut off at the end is left out, not returned short.
        if (at + length > received.size()) break;
        out.emplace_back(received.begin() + long(at), received.begin() + long(at + length));
        at += length;
    }
    return out;
}

}  // namespace app_vnc_test
