#include "common/active_tab.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace common {
namespace {

// The session is held here so that the UI thread can use it while its thread ends; the raw
// pointer mirrors it for the paint path, which only compares.
struct ActiveSlot {
    std::mutex mutex;
    std::shared_ptr<void> session;
    std::atomic<const void *> identity{nullptr};
    std::atomic<int32_t> tab{-1};
};

ActiveSlot &slot() {
    static ActiveSlot ACTIVE_TAB;
    return ACTIVE_TAB;
}

}  // namespace

void activate_tab(int32_t tab, std::shared_ptr<void> session) {
    auto &active = slot();
    std::shared_ptr<void> previous;  // released after the lock
    std::lock_guard lock(active.mutex);
    active.identity.store(session.get());
    active.tab.store(tab);
    previous = std::exchange(active.session, std::move(session));
}

void deactivate_input() { activate_tab(-1, nullptr); }

int32_t active_tab_id() { return slot().tab.load(); }

bool is_active(const void *session) { return session && slot().identity.load() == session; }

std::shared_ptr<void> active_session() {
    auto &active = slot();
    std::lock_guard lock(active.mutex);
    return active.session;
}

}  // namespace common
