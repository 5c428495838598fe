#pragma once

#include <freerdp/client/cliprdr.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The clipboard channels of one RDP session, kept in its session record.
namespace rdp::clipboard {

// The flag that lets one monitor run; stopping it also wakes the monitor from its sleep.
class MonitorFlag {
public:
    bool active() const { return active_.load(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            active_.store(false);
        }
        wake_.notify_all();
    }
    // Sleeps one interval; false when stopped meanwhile.
    bool sleep(std::chrono::milliseconds interval) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, interval, [&] { return !active_.load(); });
        return active_.load();
    }

private:
    std::atomic<bool> active_{true};
    std::mutex mutex_;
    std::condition_variable wake_;
};

struct MonitorState {
    std::shared_ptr<MonitorFlag> active;
    std::shared_ptr<std::thread> thread;  // set once the monitor runs

    // Stops the monitor and waits for its thread, which wakes at once.
    void stop_and_join() const {
        active->stop();
        if (thread && thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
    }
};

// The state of one clipboard channel (clipboard.cpp).
struct AppClipboardContext;

// The session's current channel, the monitor of each channel it has had and the reference each
// channel holds on its state. A channel's callbacks, on FreeRDP's channel thread, reach its state
// only here, under the mutex, through the channel's custom pointer, which points at this object
// from the channel's connect on: the session's record outlives every FreeRDP thread of its
// session, and a reference dropped here is never reached again. The mutex is held only for
// look-ups and changes, never while calling FreeRDP or the desktop clipboard.
struct SessionChannels {
    std::mutex mutex;
    CliprdrClientContext *current = nullptr;
    std::map<CliprdrClientContext *, MonitorState> monitors;
    std::map<CliprdrClientContext *, std::shared_ptr<AppClipboardContext>> states;

    CliprdrClientContext *current_channel() {
        std::lock_guard lock(mutex);
        return current;
    }
    void set_current(CliprdrClientContext *cliprdr) {
        std::lock_guard lock(mutex);
        current = cliprdr;
    }
    std::shared_ptr<AppClipboardContext> state_of(CliprdrClientContext *cliprdr) {
        std::lock_guard lock(mutex);
        auto it = states.find(cliprdr);
        return it == states.end() ? nullptr : it->second;
    }
    // Drops the channel's reference and hands it back, to be let go without the lock.
    std::shared_ptr<AppClipboardContext> release_state(CliprdrClientContext *cliprdr) {
        std::lock_guard lock(mutex);
        auto node = states.extract(cliprdr);
        return node ? std::move(node.mapped()) : nullptr;
    }
    // Forgets the current channel only when it is this one (a late disconnect of a replaced
    // channel leaves the newer one alone); true when forgotten.
    bool clear_current_if(CliprdrClientContext *cliprdr) {
        std::lock_guard lock(mutex);
        if (!cliprdr || current != cliprdr) return false;
        current = nullptr;
        return true;
    }
};

}  // namespace rdp::clipboard
