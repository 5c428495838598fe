#pragma once

#include <cstdint>
#include <optional>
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

// The store's half of a save, on the store's writer thread (it may wait for a busy store): one
// transaction, so a failed save leaves the connection as it was. Without a usable local key the
// secret service is written first, and when it fails too nothing is written. Gives the outcome
// when the save ends here; nothing when the store took the form with a local copy of the
// password, which then still goes to the secret service (save_to_keyring).
std::optional<SaveOutcome> store_connection(db::SharedStore &store, const SaveForm &form,
                                            const std::string &password);

// The secret-service half of a save whose form the store took, on the store's secrets thread (the
// service may answer slowly or not at all); its failure leaves the local copy in use.
SaveOutcome save_to_keyring(const SaveForm &form, const std::string &password);

}  // namespace app::credentials
