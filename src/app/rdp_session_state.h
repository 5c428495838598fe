#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "main_window_rows.h"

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
    std::shared_ptr<Shared<std::set<TabId>>> live_tabs = std::make_shared<Shared<std::set<TabId>>>();
    std::shared_ptr<Shared<std::vector<std::thread>>> session_threads =
        std::make_shared<Shared<std::vector<std::thread>>>();

    // Sets every stop flag, then joins every session thread in the order they were added.
    void stop_and_join();
};

}  // namespace app
