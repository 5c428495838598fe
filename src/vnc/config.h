#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The parameters of one VNC connection and the limits that bound every read from the server.
namespace vnc {

// Colour depth requested with SetPixelFormat; every decoder reads pixels in this format.
enum class Depth : uint8_t { True32 = 0, High16 = 1, Low8 = 2 };

struct VncConfig {
    std::string host;      // DNS name, IPv4 or IPv6 (no brackets); also the TLS name and pin key
    std::string username;  // VeNCrypt Plain only
    uint16_t port = 5900;
    bool standard = false;  // true: None / VNC authentication; false: VeNCrypt over TLS required
    bool view_only = false;
    bool shared = true;
    bool clipboard = true;  // the server's copied text is put on this computer's clipboard
    Depth depth = Depth::True32;
};

inline constexpr size_t MAX_WIRE_STRING = 4096;
inline constexpr size_t MAX_UPDATE_RECTS = 4096;
// A FramebufferUpdate announcing this count is read until its LastRect rectangle.
inline constexpr uint16_t LAST_RECT_COUNT = 0xFFFF;
inline constexpr size_t MAX_CUT_TEXT = 1048576;
inline constexpr size_t MAX_FENCE_PAYLOAD = 64;
inline constexpr size_t MAX_PLAIN_CREDENTIAL = 256;
inline constexpr size_t VNC_AUTH_KEY_BYTES = 8;
inline constexpr size_t MAX_DESKTOP_NAME_WIRE = 65536;
inline constexpr size_t DESKTOP_NAME_KEPT_BYTES = 256;

inline constexpr std::chrono::seconds CONNECT_TIMEOUT{10};
inline constexpr std::chrono::seconds HANDSHAKE_IO_TIMEOUT{15};
// From the TCP connect to ServerInit, however the server spaces its bytes.
inline constexpr std::chrono::seconds HANDSHAKE_DEADLINE{30};
inline constexpr const char *HANDSHAKE_DEADLINE_TEXT = "the server did not complete the handshake in time";
// A running session asks a server that takes fences whether it is there once the user's input
// has met this much silence, and ends, with CONNECTION_LOST_TEXT, when the server stays silent
// LIVENESS_BOUND after the question. TCP gives up on data the server never acknowledges after
// LIVENESS_BOUND too.
inline constexpr std::chrono::seconds LIVENESS_QUESTION_AFTER{1};
inline constexpr std::chrono::seconds LIVENESS_BOUND{20};
inline constexpr const char *CONNECTION_LOST_TEXT = "The connection to the remote computer was lost.";
inline constexpr std::chrono::milliseconds MESSAGE_POLL_TIMEOUT{10};
inline constexpr std::chrono::seconds MESSAGE_BODY_TIMEOUT{10};
// How long a session that its owner left is given to write its last messages when it is closed.
inline constexpr std::chrono::seconds LEAVING_GRACE{1};
inline constexpr size_t COMMAND_QUEUE_CAPACITY = 2048;
inline constexpr size_t OUTGOING_BATCH_MARK = 16383;

// Overwrites a secret's bytes with zeros; the string keeps its length.
void wipe(std::string &secret);

}  // namespace vnc
