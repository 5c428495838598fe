// Cost of drawing a session's picture into the window's image, as the frame view does on the
// software renderer, beside Qt's painter drawing the same: a 1920x1080 desktop shown in a
// 1124x632 view (scaled, with bilinear blending) and at its natural size, the whole picture and
// a clock's tick of it (120x120 pixels of the desktop). `cpu_us` is the CPU time of all the
// process's threads per drawing.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <ctime>

#include "quick/picture_drawing.h"

namespace {

const QImage &desktop() {
    static const QImage image = [] {
        QImage made(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < made.height(); ++y)
            for (int x = 0; x < made.width(); ++x)
                made.setPixel(x, y, 0xff000000u | uint32_t(x * 7919 + y * 104729));
        return made;
    }();
    return image;
}

const QRectF SCALED(0, 0.25, 1124, 632.25), NATURAL(0, 0, 1920, 1080);

// CPU time of the whole process, all threads: Qt's painter draws a scaled picture on several.
double process_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

QRect clip_of(const QRectF &target, bool tick) {
    if (!tick) return target.toAlignedRect();
    const qreal scale = target.width() / desktop().width();
    return QRectF(900 * scale, 500 * scale, 120 * scale + 2, 120 * scale + 2).toAlignedRect();
}

void own_drawing(benchmark::State &state, QRectF target, bool tick) {
    QImage window(target.size().toSize() + QSize(1, 1), QImage::Format_RGB32);
    const QRect clip = clip_of(target, tick);
    const double cpu = process_cpu_us();
    for (auto _ : state) draw_picture(window, clip, target, desktop());
    state.counters["cpu_us"] = (process_cpu_us() - cpu) / double(state.iterations());
    state.counters["pixels"] = double(clip.width()) * clip.height();
}

void qt_painter(benchmark::State &state, QRectF target, bool tick) {
    QImage window(target.size().toSize() + QSize(1, 1), QImage::Format_RGB32);
    const QRect clip = clip_of(target, tick);
    const double cpu = process_cpu_us();
    for (auto _ : state) {
        QPainter painter(&window);
        painter.setClipRect(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(desktop().size()));
        painter.drawImage(target, desktop());
    }
    state.counters["cpu_us"] = (process_cpu_us() - cpu) / double(state.iterations());
    state.counters["pixels"] = double(clip.width()) * clip.height();
}

}  // namespace

BENCHMARK_CAPTURE(own_drawing, scaled_whole, SCALED, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qt_painter, scaled_whole, SCALED, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(own_drawing, scaled_tick, SCALED, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qt_painter, scaled_tick, SCALED, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(own_drawing, natural_whole, NATURAL, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(qt_painter, natural_whole, NATURAL, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
