/*
 * Keeps the list of RDP tabs and their life from opening to shutdown. A tab is entered under a new
 * id, looked up by the UI and session threads, and closed when it is removed. The list and each
 * tab have separate mutexes, and the code here does not hold both at once.
 */
#include "app/sessions/rdp/tab_state.h"

#include "app/sessions/rdp/audio_notice.h"
#include "app/sessions/rdp/frame_delivery.h"

namespace app::sessions::rdp {

// Clearing the flag and the pictures under one lock lets a painter that checks open under this
// mutex see either all of it or none.
void RdpTab::close() {
    std::lock_guard lock(mutex);
    open = false;
    unshown = {};
    picture = QImage();
    latest_pointer.reset();
    pending_notice.clear();
}

std::shared_ptr<RdpTab> RdpSessionState::open_tab(const QString &name, bool microphone,
                                                  const ::rdp::RequestedView &view,
                                                  const WeakWindow &window) const {
    TabId id = 0;
    {
        std::lock_guard lock(next_tab_id->mutex);
        id = next_tab_id->value++;
    }
    auto tab = std::make_shared<RdpTab>(id, name, microphone);
    // The sinks need the tab, so it is created first and given its session afterwards.
    tab->session = std::make_shared<::rdp::SessionRecord>(id, view, make_frame_sink(tab, window, tabs),
                                                          make_pointer_sink(tab, window),
                                                          make_missing_audio_sink(tab, window));
    // Listed only once the session is set, because stop_and_join uses the session of each listed
    // tab without a null check.
    std::lock_guard lock(tabs->mutex);
    tabs->value.emplace(id, tab);
    return tab;
}

void RdpSessionState::remove_tab(TabId tab) const {
    std::shared_ptr<RdpTab> removed;
    {
        std::lock_guard lock(tabs->mutex);
        const auto found = tabs->value.find(tab);
        // An unknown or already removed id is ignored, so a second removal does no harm.
        if (found == tabs->value.end()) return;
        removed = std::move(found->second);
        tabs->value.erase(found);
    }
    // A repaint still on its way must not keep a picture of a tab that is gone.
    removed->close();
}

std::shared_ptr<RdpTab> RdpSessionState::find(TabId tab) const {
    std::lock_guard lock(tabs->mutex);
    const auto found = tabs->value.find(tab);
    return found == tabs->value.end() ? nullptr : found->second;
}

std::vector<ConnectionTab> tab_rows(RdpTabs &tabs) {
    // The pointers are copied so that the list is free while the tabs are locked one by one; a tab
    // removed meanwhile stays alive and is skipped as not open.
    std::vector<std::shared_ptr<RdpTab>> all;
    {
        std::lock_guard lock(tabs.mutex);
        for (const auto &[id, tab] : tabs.value) all.push_back(tab);
    }
    std::vector<ConnectionTab> rows;
    for (const auto &tab : all) {
        std::lock_guard lock(tab->mutex);
        if (tab->open) rows.push_back({int(tab->id), tab->name, tab->status});
    }
    return rows;
}

void RdpSessionState::stop_and_join() {
    {
        // Released before the joins: an ending thread that cannot reach the UI takes this lock in
        // remove_tab, and the join would wait for it forever.
        std::lock_guard lock(tabs->mutex);
        for (auto &[id, tab] : tabs->value) tab->session->request_stop();
    }
    // Held through all the joins, so a session thread must not take it.
    std::lock_guard lock(session_threads->mutex);
    for (auto &thread : session_threads->value)
        if (thread.joinable()) thread.join();
    session_threads->value.clear();
}

}  // namespace app::sessions::rdp
