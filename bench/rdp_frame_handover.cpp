// Cost of handing one finished paint from the engine's paint callback through a tab's frame sink
// to the picture the window shows, as a session does: the sink notes what was painted, then the
// UI's step takes that and the picture, which is the session's drawing buffer itself. Arguments:
// the frame's width and height, and the side of the square painted (0: the whole frame).
#include "app/sessions/rdp/tab_state.h"
#include "common/active_tab.h"
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/session_record.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

void frame_handover(benchmark::State &state) {
    const auto width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
    const auto side = uint32_t(state.range(2));
    const INT32 painted_width = INT32(side ? side : width), painted_height = INT32(side ? side : height);

    app::sessions::rdp::RdpSessionState sessions;
    const auto tab = sessions.open_tab(QStringLiteral("bench"), false, {width, height, 1, 100}, WeakWindow());
    rdp::activate_tab(tab->id, tab->session);
    rdp::client::SessionInstance session(*tab->session);
    rdpContext *context = session.get()->context;

    tab->session->replace_drawing_buffer(rdp::SessionRecord::new_drawing_buffer(size_t(width) * 4 * height),
                                         width, height);
    GDI_RGN invalid{0, 0, 0, painted_width, painted_height, FALSE};
    GDI_RGN painted = invalid;
    GDI_WND window{0, 1, &invalid, &painted};
    GDI_DC dc{};
    dc.hwnd = &window;
    gdiBitmap primary{};
    primary.hdc = &dc;
    rdpGdi gdi{};
    gdi.width = INT32(width);
    gdi.height = INT32(height);
    gdi.stride = width * 4;
    gdi.primary_buffer = tab->session->drawing_buffer();
    gdi.primary = &primary;
    context->gdi = &gdi;

    const auto paint_and_show = [&] {
        invalid.null = FALSE;
        window.ninvalid = 1;
        rdp::ffi::end_paint(context);
        std::lock_guard lock(tab->mutex);
        benchmark::DoNotOptimize(std::exchange(tab->unshown, QRect()));
        benchmark::DoNotOptimize(tab->picture.constBits());
    };
    paint_and_show();  // the first paint of a buffer makes its picture; later ones do not
    for (auto _ : state) paint_and_show();
    state.SetBytesProcessed(int64_t(state.iterations()) * painted_width * painted_height * 4);
    context->gdi = nullptr;
    common::deactivate_input();
}

}  // namespace

BENCHMARK(frame_handover)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 256})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMicrosecond);
