#include "app/sessions/ssh/controller.h"

namespace app::sessions::ssh {

Controller::Controller(db::Store store, std::shared_ptr<FilePicker> picker,
                       ::ssh::session::LoginLimits login_limits)
    : store_(std::move(store)), picker_(std::move(picker)), login_limits_(login_limits) {}

Controller::~Controller() {
    // Every child is ended at once on its own thread; the dropper then waits for all of them.
    for (auto &tab : tabs_) dropper_.drop(std::move(tab->session));
}

}  // namespace app::sessions::ssh
