#pragma once

#include <string_view>

// Which of Qt Quick's renderers draws the window.
namespace quick::scene_graph {

// Whether an OpenGL renderer string names a driver that rasterises on the CPU (Mesa's llvmpipe,
// softpipe and swrast, SwiftShader).
bool is_software_renderer(std::string_view gl_renderer);

// Chooses Qt Quick's software renderer when OpenGL here has no GPU behind it or cannot be used:
// drawing through a CPU rasteriser costs more time and memory than drawing directly. Leaves the
// choice alone when QT_QUICK_BACKEND or QSG_RHI_BACKEND names one. Call after the application
// object is created and before the first window.
void choose_backend();

}  // namespace quick::scene_graph
