/*
 * Follows one save of a form from request to outcome: begin counts it and shows "Saving…",
 * store_ended reports the store's verdict early, and finish posts the outcome to the UI thread.
 */
#include "app/inspectors/form_save.h"

#include <string>

namespace app::inspectors {

std::shared_ptr<FormSave> FormSave::begin(MainWindow &window, std::shared_ptr<PendingSaves> pending, int id) {
    ++pending->count;
    window.set_server_details_saving(true);
    Change change = ChangeInFlight::begin(window, "the settings of connection " + std::to_string(id));
    return std::shared_ptr<FormSave>(new FormSave(window, std::move(pending), std::move(change)));
}

FormSave::FormSave(MainWindow &window, std::shared_ptr<PendingSaves> pending, Change change)
    : window_(as_weak(window)), pending_(std::move(pending)), change_(std::move(change)) {}

void FormSave::store_ended(bool stored) { change_->end(stored); }

void FormSave::finish(bool stored, std::function<void(MainWindow &)> show) {
    post_to_ui(window_, [pending = pending_, show = std::move(show)](MainWindow &w) {
        show(w);
        // Counted down on the UI thread, where begin counts up, so no lock is needed. With two
        // saves under way, the first takes 2 to 1 and "Saving…" stays.
        if (--pending->count == 0) w.set_server_details_saving(false);
    });
    change_->end(stored);
}

}  // namespace app::inspectors
