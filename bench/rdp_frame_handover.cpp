// Cost of handing one finished frame from the paint callback to a frame sink that copies it into
// a packed RGBA buffer, as the session view's sink does.
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/session_record.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void frame_handover(benchmark::State &state) {
    const auto width = uint32_t(state.range(0));
    const auto height = uint32_t(state.range(1));
    std::vector<uint8_t> packed;
    rdp::SessionRecord record(
        1, {width, height, 1, 100}, [&packed](uint32_t w, uint32_t h, std::span<const uint8_t> bytes) {
            size_t stride = bytes.size() / h;
            packed.resize(size_t(w) * h * 4);
            for (uint32_t row = 0; row < h; ++row)
                std::memcpy(packed.data() + size_t(row) * w * 4, bytes.data() + row * stride, size_t(w) * 4);
        });
    rdp::client::SessionInstance session(record);
    rdpContext *context = session.get()->context;
    std::vector<BYTE> frame_buffer(size_t(width) * 4 * height, 0x7F);
    rdpGdi gdi{};
    gdi.width = INT32(width);
    gdi.height = INT32(height);
    gdi.stride = width * 4;
    gdi.primary_buffer = frame_buffer.data();
    context->gdi = &gdi;

    for (auto _ : state) {
        rdp::ffi::end_paint(context);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame_buffer.size()));
    context->gdi = nullptr;
}

}  // namespace

BENCHMARK(frame_handover)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
