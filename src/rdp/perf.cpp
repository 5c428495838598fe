/*
 * Keeps running counts, maxima and duration buckets for clicks, loop iterations, frames and
 * scheduling gaps, and logs them on request. The record functions may run on several threads at
 * once, as the counters are atomics and maxima go through raise_max. The counters are updated one
 * by one, so a summary or a reset made during recording can fall between two updates of the same
 * event.
 */
#include "rdp/perf.h"

#include "common/log.h"

namespace rdp::perf {

std::atomic<uint64_t> CLICK_COUNT{0}, CLICK_MAX_NS{0}, CLICK_UNDER_16MS{0}, CLICK_16_TO_30MS{0},
    CLICK_OVER_30MS{0};
std::atomic<uint64_t> CLICK_ENQUEUE_NS{0};
std::atomic<uint64_t> ITER_COUNT{0}, ITER_MAX_NS{0}, ITER_UNDER_20MS{0}, ITER_OVER_20MS{0};
std::atomic<uint64_t> FRAME_COUNT{0}, FRAME_MAX_NS{0}, FRAME_UNDER_33MS{0}, FRAME_OVER_33MS{0};
std::atomic<uint64_t> SCHEDULE_GAP_COUNT{0}, SCHEDULE_GAP_TOTAL_NS{0}, SCHEDULE_GAP_MAX_NS{0};

namespace {
constexpr uint64_t MS = 1'000'000;

// Divides as doubles to keep the fraction: 1,500,000 ns gives 1.5.
double as_ms(uint64_t ns) { return double(ns) / double(MS); }
}  // namespace

std::chrono::steady_clock::time_point epoch() {
    static const auto EPOCH = std::chrono::steady_clock::now();
    return EPOCH;
}

uint64_t now_ns() {
    // The epoch is taken before the clock is read again; in the other order the first call could
    // give a negative difference, which becomes a huge unsigned number.
    auto start = epoch();
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

void raise_max(std::atomic<uint64_t> &max, uint64_t value) {
    uint64_t current = max.load();
    // A failed exchange reloads current, so the loop ends once the value is stored or another
    // thread has stored one at least as large.
    while (value > current && !max.compare_exchange_weak(current, value)) {
    }
}

void record_click_sent() {
    // Taking the time and clearing it in one step lets a queued click be counted once, even if two
    // threads get here together.
    uint64_t queued = CLICK_ENQUEUE_NS.exchange(0);
    uint64_t now = now_ns();
    // The second test also keeps the unsigned subtraction below from wrapping.
    if (queued == 0 || now <= queued) return;
    uint64_t delay = now - queued;
    CLICK_COUNT++;
    raise_max(CLICK_MAX_NS, delay);
    // A bucket's lower bound belongs to it: a delay of exactly 16 ms goes to the middle one and 30
    // ms to the last.
    if (delay < 16 * MS)
        CLICK_UNDER_16MS++;
    else if (delay < 30 * MS)
        CLICK_16_TO_30MS++;
    else
        CLICK_OVER_30MS++;
}

void record_iteration(uint64_t ns) {
    ITER_COUNT++;
    raise_max(ITER_MAX_NS, ns);
    (ns < 20 * MS ? ITER_UNDER_20MS : ITER_OVER_20MS)++;
}

void record_frame(uint64_t ns) {
    FRAME_COUNT++;
    raise_max(FRAME_MAX_NS, ns);
    (ns < 33 * MS ? FRAME_UNDER_33MS : FRAME_OVER_33MS)++;
}

void record_schedule_gap(uint64_t ns) {
    SCHEDULE_GAP_COUNT++;
    SCHEDULE_GAP_TOTAL_NS += ns;
    raise_max(SCHEDULE_GAP_MAX_NS, ns);
}

void reset_all() {
    // The pending click's time is cleared too, so a click queued before the reset is not counted
    // after it. The epoch stays as it was.
    for (auto *counter : {&CLICK_COUNT, &CLICK_MAX_NS, &CLICK_UNDER_16MS, &CLICK_16_TO_30MS, &CLICK_OVER_30MS,
                          &CLICK_ENQUEUE_NS, &ITER_COUNT, &ITER_MAX_NS, &ITER_UNDER_20MS, &ITER_OVER_20MS,
                          &FRAME_COUNT, &FRAME_MAX_NS, &FRAME_UNDER_33MS, &FRAME_OVER_33MS,
                          &SCHEDULE_GAP_COUNT, &SCHEDULE_GAP_TOTAL_NS, &SCHEDULE_GAP_MAX_NS})
        counter->store(0);
}

// The tab only labels the lines; the numbers cover the whole process.
void dump_summary(uint32_t tab) {
    auto log = common::log::get("rdp::perf");
    log->debug("perf[tab {}]: clicks={} max={:.1f}ms buckets(<16ms={}, 16-30ms={}, >30ms={})", tab,
               CLICK_COUNT.load(), as_ms(CLICK_MAX_NS), CLICK_UNDER_16MS.load(), CLICK_16_TO_30MS.load(),
               CLICK_OVER_30MS.load());
    log->debug("perf[tab {}]: loop_iters={} max={:.1f}ms buckets(<20ms={}, >=20ms={})", tab,
               ITER_COUNT.load(), as_ms(ITER_MAX_NS), ITER_UNDER_20MS.load(), ITER_OVER_20MS.load());
    log->debug("perf[tab {}]: frames={} max={:.1f}ms buckets(<33ms={}, >=33ms={})", tab, FRAME_COUNT.load(),
               as_ms(FRAME_MAX_NS), FRAME_UNDER_33MS.load(), FRAME_OVER_33MS.load());
    // Read once, so the test for zero and the division use the same count. Three gaps totalling
    // 30,000,000 ns average 10.0 ms.
    uint64_t gaps = SCHEDULE_GAP_COUNT.load();
    uint64_t average = gaps ? SCHEDULE_GAP_TOTAL_NS.load() / gaps : 0;
    log->debug("perf[tab {}]: ui_schedule_gaps={} avg={:.1f}ms max={:.1f}ms", tab, gaps, as_ms(average),
               as_ms(SCHEDULE_GAP_MAX_NS));
    log->debug(
        "perf[tab {}]: audio underruns are not counted here; set QUINTARIS_AUDIO_DEBUG to see them in the "
        "audio channels' debug log",
        tab);
}

}  // namespace rdp::perf
