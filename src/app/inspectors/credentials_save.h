#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace app::credentials {

// The inspector's form as one save writes it.
struct SaveForm {
    int32_t id = -1;
    db::RdpDetails details;
    db::ServerShare share;
};

struct SaveOutcome {
    bool saved = false;
    std::string label;  // saved: where the password went
    std::string cause;  // not saved: why, in words for the user
};

// Writes the form and the password off the UI thread (it may wait for a busy store and for the
// secret service). The store's part is one transaction, so a failed save leaves the connection
// as it was; the secret service is written only when the store took the form. Without a usable
// local key the secret service is tried first, and when it fails too nothing is written.
SaveOutcome save_connection(db::SharedStore &store, const SaveForm &form, const std::string &password);

}  // namespace app::credentials
