#include "quick/scene_graph_backend.h"

#include "common/log.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace quick::scene_graph {
namespace {

constexpr std::string_view SOFTWARE_RASTERISERS[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                                     "SwiftShader"};

bool env_set(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

bool has_extension(xcb_connection_t *connection, const char *name) {
    const auto cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->present;
}

// False when the X display cannot hand OpenGL a GPU (no DRI, as on Xvfb or a remote display):
// asking OpenGL itself would load a CPU rasteriser that stays in memory.
bool x_display_may_have_gpu() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return true;
    return has_extension(x11->connection(), "DRI3") || has_extension(x11->connection(), "DRI2");
}

// The GL_RENDERER string of a context made here, or none when OpenGL cannot be used.
std::optional<std::string> gl_renderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    std::optional<std::string> renderer;
    if (text) renderer = text;
    context.doneCurrent();
    return renderer;
}

// Why the software renderer draws the window, or none when OpenGL has a GPU behind it.
std::optional<std::string> software_reason() {
    if (env_set("LIBGL_ALWAYS_SOFTWARE")) return "LIBGL_ALWAYS_SOFTWARE is set";
    if (!x_display_may_have_gpu()) return "the X display offers OpenGL no GPU";
    const auto renderer = gl_renderer();
    if (!renderer) return "OpenGL is unavailable";
    if (is_software_renderer(*renderer)) return "OpenGL renders on the CPU (" + *renderer + ")";
    return std::nullopt;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
    for (std::string_view name : SOFTWARE_RASTERISERS)
        if (renderer.find(name) != std::string_view::npos) return true;
    return false;
}

void choose_backend() {
    if (env_set("QT_QUICK_BACKEND") || env_set("QSG_RHI_BACKEND")) return;
    const auto reason = software_reason();
    if (!reason) return;
    common::log::get("quintaris")->info("Drawing the window with Qt Quick's software renderer: {}", *reason);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace quick::scene_graph
