#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vnc/config.h"
#include "vnc/encodings.h"
#include "vnc/framebuffer.h"
#include "vnc/tight.h"
#include "vnc/transport.h"
#include "vnc/zrle.h"

// Client messages after the handshake, and the reading of one server message.
namespace vnc {

std::vector<uint8_t> encode_fb_update_request(bool incremental, uint16_t x, uint16_t y, uint16_t w,
                                              uint16_t h);
std::vector<uint8_t> encode_key_event(uint32_t keysym, bool down);
// QEMU's extended key event: the keysym with the key's XT keycode (its set-1 code, the high bit
// set for an extended key), for a server that announced QEMU_EXTENDED_KEY_EVENT.
inline constexpr uint8_t QEMU_CLIENT_MESSAGE = 255;
inline constexpr uint8_t QEMU_EXTENDED_KEY_EVENT_MESSAGE = 0;
std::vector<uint8_t> encode_qemu_key_event(uint32_t keysym, uint32_t key_code, bool down);
std::vector<uint8_t> encode_pointer_event(uint8_t button_mask, uint16_t x, uint16_t y);
// One screen of this size, with the id and flags the server gave it.
std::vector<uint8_t> encode_set_desktop_size(uint16_t width, uint16_t height, DesktopScreen screen);

struct Bell {};
// The server can send updates unasked (the first one), or has stopped doing so (a later one).
struct EndOfContinuousUpdates {};
// The server's flags and up to MAX_FENCE_PAYLOAD bytes, to be sent back when it asks for an answer.
struct Fence {
    uint32_t flags = 0;
    std::vector<uint8_t> payload;
};
inline constexpr uint32_t FENCE_REQUEST = 0x80000000u;
// BlockBefore, BlockAfter and SyncNext: a client that handles every message in order meets all three.
inline constexpr uint32_t FENCE_FLAGS_KEPT = 0x7;

// EnableContinuousUpdates on, for this area.
std::vector<uint8_t> encode_enable_continuous_updates(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// The answer to a server's Fence: its payload, and its flags less the request bit and any this
// client does not know.
std::vector<uint8_t> encode_fence_answer(const Fence &fence);
// A Fence that asks the server for an answer and holds nothing back: a server that takes fences
// sends one back at once.
std::vector<uint8_t> encode_fence_request();

struct ServerCutText {
    std::string text;  // cleaned: printable characters, tab and line feed
};

struct FramebufferUpdate {
    std::optional<CursorImage> cursor;
    std::optional<std::string> desktop_name;  // cleaned like the ServerInit name
    std::optional<std::pair<uint16_t, uint16_t>> desktop_size;
    // An ExtendedDesktopSize rectangle's first screen: the server takes SetDesktopSize.
    std::optional<DesktopScreen> screen;
    // A QEMU_EXTENDED_KEY_EVENT rectangle: the server takes keys by their code.
    bool takes_key_codes = false;
    uint16_t rect_count = 0;  // as announced
};

using ServerMessage = std::variant<FramebufferUpdate, Bell, ServerCutText, EndOfContinuousUpdates, Fence>;

// Reads the rest of a server message whose type byte has been read. Pixels of an update are
// already in the framebuffer when it returns. A SetColourMapEntries yields an empty update.
VncResult<ServerMessage> read_server_message_of_type(uint8_t type, VncTransport &in, Framebuffer &fb,
                                                     ZrleDecoder &zrle, TightDecoder &tight, Depth depth);

}  // namespace vnc
