/*
 * Reads server messages into ServerMessage values and builds client messages as byte vectors, with
 * numbers high byte first. The caller takes the type byte off the stream and passes it to
 * read_server_message_of_type, which picks the reader for the rest. RFB has no marker between
 * messages, so a reader must consume exactly its message or the next type byte is wrong.
 * Rectangles are decoded straight into the framebuffer, while name, size, cursor and screen news
 * is gathered in the FramebufferUpdate. The same two decoders must serve the whole session,
 * because the zlib streams of ZRLE and Tight run on from one rectangle to the next.
 */
#include "vnc/messages.h"

#include <array>

#include "common/peer_text.h"
#include "vnc/text.h"

namespace vnc {
namespace {

void put_u16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

struct RectHeader {
    uint16_t x, y, w, h;
    int32_t encoding;
};

VncResult<RectHeader> read_rect_header(VncTransport &in) {
    std::array<uint8_t, 12> b{};
    VNC_TRY(in.read_exact(b));
    const auto u16 = [&](size_t i) { return uint16_t(b[i] << 8 | b[i + 1]); };
    // The bytes are widened to unsigned first, as shifting a high byte into the sign bit of an int
    // is best avoided. The final cast gives pseudo-encodings their negative numbers: FF FF FF 21
    // is -223.
    const uint32_t e = uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
    return RectHeader{u16(0), u16(2), u16(4), u16(6), int32_t(e)};
}

// Handles the rectangles in stream order, which matters because CopyRect reads pixels drawn
// earlier and a resize applies to the rectangles after it. On an error the rectangles already
// decoded stay in the framebuffer. If a kind of news comes twice, the later one replaces the
// earlier.
VncResult<ServerMessage> read_update(VncTransport &in, Framebuffer &fb, ZrleDecoder &zrle,
                                     TightDecoder &tight, Depth depth) {
    std::array<uint8_t, 3> head{};
    VNC_TRY(in.read_exact(head));
    // The first byte is padding; 02 58 in the other two gives 600 rectangles.
    const uint16_t count = uint16_t(head[1] << 8 | head[2]);
    // 65535 is what servers announce once LastRect is agreed: read until that rectangle.
    if (count > MAX_UPDATE_RECTS && count != LAST_RECT_COUNT)
        return VncError::bounds("FramebufferUpdate rectangle count " + std::to_string(count) +
                                " exceeds cap " + std::to_string(MAX_UPDATE_RECTS));
    FramebufferUpdate update;
    update.rect_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        auto header = read_rect_header(in);
        if (!header) return std::move(header).error();
        const auto [x, y, w, h, e] = *header;
        switch (e) {
            case encoding::RAW:
                VNC_TRY(decode_raw_rect(in, fb, x, y, w, h, depth));
                break;
            case encoding::COPY_RECT:
                VNC_TRY(decode_copy_rect(in, fb, x, y, w, h));
                break;
            case encoding::TIGHT:
                VNC_TRY(tight.decode_rect(in, fb, x, y, w, h, depth));
                break;
            case encoding::ZRLE:
                VNC_TRY(zrle.decode_rect(in, fb, x, y, w, h, depth));
                break;
            // Width and height in the header are the new desktop size, and no pixel data follows.
            case encoding::DESKTOP_SIZE:
                VNC_TRY(fb.resize(w, h));
                update.desktop_size = {w, h};
                break;
            case encoding::EXTENDED_DESKTOP_SIZE: {
                auto screen = decode_extended_desktop_size(in, fb, w, h);
                if (!screen) return std::move(screen).error();
                // The outer value says whether decoding worked, the inner one whether there was a
                // screen to report.
                if (*screen) update.screen = **screen;
                update.desktop_size = {w, h};
                break;
            }
            case encoding::DESKTOP_NAME: {
                auto name = decode_desktop_name(in, DESKTOP_NAME_KEPT_BYTES);
                if (!name) return std::move(name).error();
                update.desktop_name = common::peer_text(*name);
                break;
            }
            case encoding::CURSOR: {
                // For a cursor, x and y are the hotspot inside the image, not a place on the
                // desktop.
                auto cursor = decode_cursor(in, x, y, w, h, depth);
                if (!cursor) return std::move(cursor).error();
                update.cursor = std::move(*cursor);
                break;
            }
            // The header alone is the announcement, so nothing more is read.
            case encoding::QEMU_EXTENDED_KEY_EVENT:
                update.takes_key_codes = true;
                break;
            // Ends the update before the announced count is reached; rect_count keeps the
            // announced number, such as 65535.
            case encoding::LAST_RECT:
                return ServerMessage(std::move(update));
            // The data length of an unknown encoding can't be known, so there is no way to skip to
            // the next rectangle.
            default:
                return VncError::protocol("unsupported rectangle encoding " + std::to_string(e));
        }
    }
    return ServerMessage(std::move(update));
}

VncResult<ServerMessage> read_cut_text(VncTransport &in) {
    VNC_TRY(in.skip(3));
    auto length = in.read_u32();
    if (!length) return std::move(length).error();
    // Checked before the text is read, so the announced length can't force a large allocation.
    if (*length > MAX_CUT_TEXT)
        return VncError::bounds("ServerCutText length " + std::to_string(*length) + " exceeds cap " +
                                std::to_string(MAX_CUT_TEXT));
    std::vector<uint8_t> bytes;
    VNC_TRY(in.read_into(bytes, *length));
    return ServerMessage(
        ServerCutText{sanitize_clipboard({reinterpret_cast<const char *>(bytes.data()), bytes.size()})});
}

VncResult<ServerMessage> read_fence(VncTransport &in) {
    VNC_TRY(in.skip(3));
    auto flags = in.read_u32();
    if (!flags) return std::move(flags).error();
    auto length = in.read_u8();
    if (!length) return std::move(length).error();
    if (*length > MAX_FENCE_PAYLOAD)
        return VncError::bounds("Fence payload " + std::to_string(*length) + " exceeds cap " +
                                std::to_string(MAX_FENCE_PAYLOAD));
    Fence fence{*flags, {}};
    VNC_TRY(in.read_into(fence.payload, *length));
    return ServerMessage(std::move(fence));
}

}  // namespace

std::vector<uint8_t> encode_enable_continuous_updates(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    std::vector<uint8_t> out = {150, 1};
    put_u16(out, x);
    put_u16(out, y);
    put_u16(out, w);
    put_u16(out, h);
    return out;
}

// Masking drops the request bit, so the answer isn't taken for a new request: flags 0x80000003 go
// back as 3. The payload length is sent as one byte, which holds for a Fence from read_fence
// because its length was read from one byte.
std::vector<uint8_t> encode_fence_answer(const Fence &fence) {
    std::vector<uint8_t> out = {248, 0, 0, 0};
    put_u32(out, fence.flags & FENCE_FLAGS_KEPT);
    out.push_back(uint8_t(fence.payload.size()));
    out.insert(out.end(), fence.payload.begin(), fence.payload.end());
    return out;
}

std::vector<uint8_t> encode_fence_request() {
    std::vector<uint8_t> out = {248, 0, 0, 0};
    put_u32(out, FENCE_REQUEST);
    out.push_back(0);
    return out;
}

// With incremental off the server sends the whole area, changed or not; with it on, only what has
// changed.
std::vector<uint8_t> encode_fb_update_request(bool incremental, uint16_t x, uint16_t y, uint16_t w,
                                              uint16_t h) {
    std::vector<uint8_t> out = {3, uint8_t(incremental ? 1 : 0)};
    put_u16(out, x);
    put_u16(out, y);
    put_u16(out, w);
    put_u16(out, h);
    return out;
}

std::vector<uint8_t> encode_key_event(uint32_t keysym, bool down) {
    std::vector<uint8_t> out = {4, uint8_t(down ? 1 : 0), 0, 0};
    put_u32(out, keysym);
    return out;
}

// The down flag takes two bytes here, against one in encode_key_event, which makes the message 12
// bytes.
std::vector<uint8_t> encode_qemu_key_event(uint32_t keysym, uint32_t key_code, bool down) {
    std::vector<uint8_t> out = {QEMU_CLIENT_MESSAGE, QEMU_EXTENDED_KEY_EVENT_MESSAGE};
    put_u16(out, down ? 1 : 0);
    put_u32(out, keysym);
    put_u32(out, key_code);
    return out;
}

// The mask holds the state of all buttons at once, so a release is sent as an event with that
// button's bit cleared.
std::vector<uint8_t> encode_pointer_event(uint8_t button_mask, uint16_t x, uint16_t y) {
    std::vector<uint8_t> out = {5, button_mask};
    put_u16(out, x);
    put_u16(out, y);
    return out;
}

std::vector<uint8_t> encode_set_desktop_size(uint16_t width, uint16_t height, DesktopScreen screen) {
    std::vector<uint8_t> out = {251, 0};
    put_u16(out, width);
    put_u16(out, height);
    // One screen and a padding byte. The screen's 16 bytes follow: its id, position 0,0, the full
    // desktop size and its flags, 24 bytes in all for the message.
    out.insert(out.end(), {1, 0});
    put_u32(out, screen.id);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    put_u32(out, screen.flags);
    return out;
}

VncResult<ServerMessage> read_server_message_of_type(uint8_t type, VncTransport &in, Framebuffer &fb,
                                                     ZrleDecoder &zrle, TightDecoder &tight, Depth depth) {
    switch (type) {
        case 0:
            return read_update(in, fb, zrle, tight, depth);
        case 1: {
            std::array<uint8_t, 5> head{};
            VNC_TRY(in.read_exact(head));
            // The colour map is of no use with true-colour pixels, but its entries must still be
            // taken off the stream. The last two bytes of the head count them, and each is three
            // 16-bit levels, so 256 entries are 1536 bytes.
            VNC_TRY(in.skip(size_t(head[3] << 8 | head[4]) * 6));
            return ServerMessage(FramebufferUpdate{});
        }
        case 2:
            return ServerMessage(Bell{});
        case 3:
            return read_cut_text(in);
        case 150:
            // Like Bell, this message is its type byte alone, so nothing is left to read.
            return ServerMessage(EndOfContinuousUpdates{});
        case 248:
            return read_fence(in);
        default:
            return VncError::protocol("unknown server message type " + std::to_string(type));
    }
}

}  // namespace vnc
