#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "rdp/types.h"
#include "window/main_window_rows.h"

namespace app {

// A value shared between the UI thread and the RDP session threads, behind its own mutex.
template <class T>
struct Shared {
    std::mutex mutex;
    T value{};
};

using TabId = uint32_t;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// What start-up creates for the RDP session controller and what shutdown stops and joins.
struct RdpSessionState {
    std::shared_ptr<Shared<std::vector<ConnectionTab>>> rdp_tabs =
        std::make_shared<Shared<std::vector<ConnectionTab>>>();
    std::shared_ptr<Shared<std::map<TabId, StopFlag>>> stop_flags =
        std::make_shared<Shared<std::map<TabId, StopFlag>>>();
    std::shared_ptr<Shared<TabId>> next_tab_id = [] {
        auto counter = std::make_shared<Shared<TabId>>();
        counter->value = 1;
        return counter;
    }();
    std::shared_ptr<Shared<std::map<TabId, QImage>>> latest_frames =
        std::make_shared<Shared<std::map<TabId, QImage>>>();
    std::shared_ptr<Shared<std::map<TabId, std::optional<rdp::PointerShape>>>> latest_pointers =
        std::make_shared<Shared<std::map<TabId, std::optional<rdp::PointerShape>>>>();
    // Tabs whose session redirects the microphone.
    std::shared_ptr<Shared<std::set<TabId>>> mic_tabs = std::make_shared<Shared<std::set<TabId>>>();
    // Open tabs: frames are stored only for these, so a closed tab's picture is never kept.
    std::shared_ptr<Shared<std::set<TabId>>> live_tabs = std::make_shared<Shared<std::set<TabId>>>();
    std::shared_ptr<Shared<std::vector<std::thread>>> session_threads =
        std::make_shared<Shared<std::vector<std::thread>>>();
    // Session threads that have returned and can be joined without waiting.
    std::shared_ptr<Shared<std::set<std::thread::id>>> finished_threads =
        std::make_shared<Shared<std::set<std::thread::id>>>();

    // Sets every stop flag, then joins every session thread in the order they were added.
    void stop_and_join();
};

}  // namespace app
