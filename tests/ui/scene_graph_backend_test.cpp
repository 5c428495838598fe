/*
 * Checks that a renderer's name is enough to tell drawing on the CPU from a graphics driver.
 */
#include "quick/scene_graph_backend.h"

#include <gtest/gtest.h>

// The AMD name mentions LLVM just as llvmpipe does, so that word alone must not decide. An empty
// name counts as not software.
TEST(SceneGraphBackend, CpuRasterisersAreToldFromGpuDrivers) {
    struct Case {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quick::scene_graph::is_software_renderer(c.renderer), c.software) << c.renderer;
}
