#pragma once

#include <functional>
#include <memory>

#include "window/change_in_flight.h"
#include "window/main_window.h"

namespace app::inspectors {

// The saves of one inspector's form on their way: the form shows "Saving…"
// (`server_details_saving`) from the first one asked for until the last one has ended.
struct PendingSaves {
    int count = 0;
};

// One save of an inspector's form, from the request on the UI thread to its outcome, held by
// the jobs that make it (any thread). The window's close waits until the store has taken the
// save or refused it (window/change_in_flight.h): `store_ended` says so ahead of what may still
// follow in the secret service, and `finish` ends the save.
class FormSave {
public:
    // UI thread: the form shows "Saving…"; `id` is the entry whose form is saved.
    static std::shared_ptr<FormSave> begin(MainWindow &window, std::shared_ptr<PendingSaves> pending, int id);

    void store_ended(bool stored);
    // `show` shows the outcome on the UI thread; then the form leaves "Saving…" unless another of
    // its saves is on its way. `stored` says whether the store took the save.
    void finish(bool stored, std::function<void(MainWindow &)> show);

private:
    FormSave(MainWindow &window, std::shared_ptr<PendingSaves> pending, Change change);

    WeakWindow window_;
    std::shared_ptr<PendingSaves> pending_;
    Change change_;
};

}  // namespace app::inspectors
