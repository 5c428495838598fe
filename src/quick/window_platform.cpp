#include "window_platform.h"

#include <QGuiApplication>

#include <cstring>

#include <wayland-client.h>

namespace {

void note_global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool *>(data) = true;
}

void note_global_removed(void *, wl_registry *, uint32_t) {}

constexpr wl_registry_listener REGISTRY_LISTENER{note_global, note_global_removed};

// Asks the compositor Qt uses (the same WAYLAND_DISPLAY) over a connection of its own whether it
// announces a seat; a compositor that cannot be reached counts as offering none.
bool compositor_offers_seat() {
    wl_display *display = wl_display_connect(nullptr);
    if (!display) return false;
    bool seat = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &seat);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

}  // namespace

common::Result<void> window_platform_usable() {
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return {};
    if (compositor_offers_seat()) return {};
    return common::Error(
        "Quintaris cannot open its window on this Wayland display: the compositor offers no input "
        "seat (no keyboard or pointer). Start it with QT_QPA_PLATFORM=xcb to run it through X.");
}
