#pragma once

#include <QWindow>

// Keeps a window that is about to be shown within the available area of its screen (the screen
// less its panels, in the window's own pixels), so that all of it can be seen there: its size and
// its smallest size at once, and its frame too once the window manager has put one around it, at
// the window's first exposure.
void fit_to_screen(QWindow &window);
