#pragma once

#include <cstdint>

// "input-debug: " lines for the events a session sends, while QUINTARIS_INPUT_DEBUG is set.
// They go to standard output only, never to the crash-report sink; the lines that reveal
// typed keys are written at debug level.
namespace rdp::input_debug {

bool enabled();

void sent_mouse(uint32_t tab, uint16_t flags, uint16_t x, uint16_t y, bool ok);
void sent_keyboard(uint32_t tab, bool down, uint32_t scancode, bool ok);
void sent_unicode(uint32_t tab, uint16_t flags, bool ok);
void sent_synchronize(uint32_t tab, uint32_t flags, bool ok);

}  // namespace rdp::input_debug
