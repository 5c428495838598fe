/*
 * Keeps late results of a load out of the inspector's form. begin_load takes a ticket from a
 * shared counter, marks the form as holding no entry and returns a LoadTarget for the loading job
 * to carry. The target's post methods queue their work to the UI thread, and the ticket and the
 * selected entry are compared there, just before anything is shown.
 */
#include "app/inspectors/inspector_load.h"

#include "common/log.h"

namespace app::inspectors {
namespace {

uint64_t latest_ticket = 0;

bool current(const LoadTarget &target, const MainWindow &window) {
    return is_latest_load(target.ticket) && window.get_selected_server_id() == target.id;
}

}  // namespace

uint64_t next_load_ticket() { return ++latest_ticket; }

// After tickets 4 and 5 have been handed out, whatever load 4 posts is dropped, even if both were
// for the same entry.
bool is_latest_load(uint64_t ticket) { return ticket == latest_ticket; }

LoadTarget begin_load(MainWindow &window, int id) {
    LoadTarget target{as_weak(window), next_load_ticket(), id, window.jobs().stop_token()};
    window.set_server_details_id(-1);
    window.set_server_details_error({});
    window.set_server_details_loading(true);
    return target;
}

namespace {

// Ends the load with `show`; the form then holds the entry when `holds_entry`.
void post_outcome(const LoadTarget &target, std::function<void(MainWindow &)> show, bool holds_entry) {
    post_to_ui(target.window, [target, show = std::move(show), holds_entry](MainWindow &w) {
        // An outdated load leaves the loading flag alone, since it now belongs to the newer load.
        // The latest load clears it even when the selection has changed, and only its values are
        // dropped.
        if (!is_latest_load(target.ticket)) return;
        w.set_server_details_loading(false);
        if (w.get_selected_server_id() != target.id) return;
        show(w);
        if (holds_entry) w.set_server_details_id(target.id);
    });
}

}  // namespace

void LoadTarget::post_loaded(std::function<void(MainWindow &)> show) const {
    post_outcome(*this, std::move(show), true);
}

void LoadTarget::post_failed(std::string cause) const {
    post_outcome(
        *this, [cause = QString::fromStdString(cause)](MainWindow &w) { w.set_server_details_error(cause); },
        false);
}

void LoadTarget::post_moved(std::function<void(MainWindow &)> show) const {
    post_outcome(*this, std::move(show), false);
}

void LoadTarget::post(std::function<void(MainWindow &)> show) const {
    post_to_ui(window, [target = *this, show = std::move(show)](MainWindow &w) {
        if (current(target, w)) show(w);
    });
}

void fail_load(const LoadTarget &target, const std::exception &error) {
    common::log::get("app::inspectors")->error("Loading connection {} failed: {}", target.id, error.what());
    target.post_failed(error.what());
}

}  // namespace app::inspectors
