#include "rdp/input_debug.h"

#include "common/log.h"

#include <freerdp/input.h>
#include <freerdp/scancode.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>

namespace rdp::input_debug {
namespace {

// A logger of its own with only the console sink.
spdlog::logger &console() {
    static auto LOGGER = [] {
        auto logger = std::make_shared<spdlog::logger>("rdp::input_debug",
                                                       std::make_shared<spdlog::sinks::stdout_sink_mt>());
        logger->set_level(common::log::level_from_env());
        return logger;
    }();
    return *LOGGER;
}

}  // namespace

bool enabled() {
    static const bool ENABLED = std::getenv("QUINTARIS_INPUT_DEBUG") != nullptr;
    return ENABLED;
}

void sent_mouse(uint32_t tab, uint16_t flags, uint16_t x, uint16_t y, bool ok) {
    if (enabled())
        console().info("input-debug: send mouse tab={} flags=0x{:04x} x={} y={} ok={}", tab, flags, x, y,
                       ok ? 1 : 0);
}

// Key lines never carry the scancode or character, only the keyboard event's flags: the rest would
// spell out what was typed.
void sent_keyboard(uint32_t tab, bool down, uint32_t scancode, bool ok) {
    const uint16_t flags =
        (down ? 0 : KBD_FLAGS_RELEASE) | (RDP_SCANCODE_EXTENDED(scancode) ? KBD_FLAGS_EXTENDED : 0);
    if (enabled())
        console().debug("input-debug: send keyboard tab={} flags=0x{:04x} ok={}", tab, flags, ok ? 1 : 0);
}

void sent_unicode(uint32_t tab, uint16_t flags, bool ok) {
    if (enabled())
        console().debug("input-debug: send unicode-keyboard tab={} flags=0x{:04x} ok={}", tab, flags,
                        ok ? 1 : 0);
}

void sent_synchronize(uint32_t tab, uint32_t flags, bool ok) {
    if (enabled())
        console().info("input-debug: send synchronize tab={} flags=0x{:08x} ok={}", tab, flags, ok ? 1 : 0);
}

}  // namespace rdp::input_debug
