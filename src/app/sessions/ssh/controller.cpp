#include "app/sessions/ssh/controller.h"

namespace app::ssh_session {

Controller::Controller(db::Store store, std::shared_ptr<FilePicker> picker,
                       std::uint32_t connect_timeout_secs)
    : store_(std::move(store)), picker_(std::move(picker)), connect_timeout_secs_(connect_timeout_secs) {}

Controller::~Controller() {
    // Every child is ended at once on its own thread; the dropper then waits for all of them.
    for (auto &tab : tabs_) dropper_.drop(std::move(tab->session));
}

}  // namespace app::ssh_session
