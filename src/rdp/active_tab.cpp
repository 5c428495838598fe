#include "rdp/active_tab.h"

#include <atomic>
#include <mutex>

namespace rdp {
namespace {

// The session is held here so that the UI thread can use it while its thread ends; the raw
// pointer mirrors it for the paint path, which only compares.
struct ActiveSlot {
    std::mutex mutex;
    std::shared_ptr<SessionRecord> session;
    std::atomic<const SessionRecord *> identity{nullptr};
    std::atomic<int32_t> tab{-1};
};

ActiveSlot &slot() {
    static ActiveSlot ACTIVE_TAB;
    return ACTIVE_TAB;
}

void store(int32_t tab, std::shared_ptr<SessionRecord> session) {
    auto &active = slot();
    std::shared_ptr<SessionRecord> previous;  // released after the lock
    std::lock_guard lock(active.mutex);
    active.identity.store(session.get());
    active.tab.store(tab);
    previous = std::exchange(active.session, std::move(session));
}

}  // namespace

void activate_tab(TabId tab, std::shared_ptr<SessionRecord> session) {
    const std::shared_ptr<SessionRecord> front = session;
    store(static_cast<int32_t>(tab), std::move(session));
    // Its thread shows the whole current picture at once.
    if (front) front->wake().wake();
}

void deactivate_input() { store(-1, nullptr); }

int32_t active_tab_id() { return slot().tab.load(); }

bool is_active(const SessionRecord *session) { return session && slot().identity.load() == session; }

std::shared_ptr<SessionRecord> active_session() {
    auto &active = slot();
    std::lock_guard lock(active.mutex);
    return active.session;
}

freerdp *active_instance() {
    auto session = active_session();
    return session ? session->connected_instance() : nullptr;
}

}  // namespace rdp
