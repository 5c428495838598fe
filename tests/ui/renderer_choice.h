#pragma once

#include <gtest/gtest.h>
#include <QColor>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdlib>
#include <string>

#include "quick/scene_graph_backend.h"

// The renderer a window test draws through: the one the program chooses (Qt Quick's software
// renderer on Xvfb, as on any display without a GPU), or OpenGL.
enum class Renderer { Chosen, OpenGL };

// Two colours the same but for what the renderers' rounding and blending make of one colour.
inline bool near(QRgb got, QRgb wanted) {
    constexpr int SLACK = 12;
    return std::abs(qRed(got) - qRed(wanted)) <= SLACK && std::abs(qGreen(got) - qGreen(wanted)) <= SLACK &&
           std::abs(qBlue(got) - qBlue(wanted)) <= SLACK;
}

inline std::string renderer_name(const testing::TestParamInfo<Renderer> &info) {
    return info.param == Renderer::Chosen ? "Chosen" : "OpenGL";
}

// Sets the renderer before the first window of the process exists, as the program does at its
// start; the process keeps it for every later window, so each renderer's tests run in a process of
// their own (tests/ui/CMakeLists.txt).
class RendererChoice {
protected:
    explicit RendererChoice(Renderer renderer) {
        static const Renderer CHOSEN = [renderer] {
            if (renderer == Renderer::OpenGL)
                QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
            else
                quick::scene_graph::choose_backend();
            return renderer;
        }();
        EXPECT_EQ(CHOSEN, renderer) << "each renderer's tests run in a process of their own";
    }
};
