#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Drawing on an X server's screen and reading it back, as the served desktop of a remote session.
namespace peers {

// Fills a rectangle of the root window with `rgb` (0xRRGGBB); a remote session serving the display
// sees that part of its screen change. Throws when the display cannot be opened.
void fill_rectangle(const std::string &display, int x, int y, int width, int height, uint32_t rgb);

// The screen as packed 8-bit RGB rows. Throws when the display cannot be opened.
std::vector<uint8_t> screen_rgb(const std::string &display);

}  // namespace peers
