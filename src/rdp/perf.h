#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Process-wide latency counters shared by every RDP session (nanoseconds).
namespace rdp::perf {

// The monotonic instant the counters measure from, fixed on first use.
std::chrono::steady_clock::time_point epoch();
// Nanoseconds since epoch().
uint64_t now_ns();

extern std::atomic<uint64_t> CLICK_COUNT, CLICK_MAX_NS, CLICK_UNDER_16MS, CLICK_16_TO_30MS, CLICK_OVER_30MS;
// Time of the latest queued button event (since epoch()); 0 when none is pending.
extern std::atomic<uint64_t> CLICK_ENQUEUE_NS;
extern std::atomic<uint64_t> ITER_COUNT, ITER_MAX_NS, ITER_UNDER_20MS, ITER_OVER_20MS;
extern std::atomic<uint64_t> FRAME_COUNT, FRAME_MAX_NS, FRAME_UNDER_33MS, FRAME_OVER_33MS;
extern std::atomic<uint64_t> SCHEDULE_GAP_COUNT, SCHEDULE_GAP_TOTAL_NS, SCHEDULE_GAP_MAX_NS;

void raise_max(std::atomic<uint64_t> &max, uint64_t value);

// A button event was sent: counts its delay since CLICK_ENQUEUE_NS when one is pending.
void record_click_sent();
void record_iteration(uint64_t ns);
void record_frame(uint64_t ns);
void record_schedule_gap(uint64_t ns);

void reset_all();

// Logs the five summary lines for a tab.
void dump_summary(uint32_t tab);

}  // namespace rdp::perf
