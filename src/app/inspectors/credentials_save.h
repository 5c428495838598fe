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
    std::string label;  // saved: where the password went; empty when the stored password stayed
    std::string cause;  // not saved: why, in words for the user
};

// What the store's half of a save did: its outcome when the save ends there, else the revision
// of the local copy it wrote, for the secret service's half.
struct StoreStep {
    std::optional<SaveOutcome> outcome;
    std::string revision;
};

// The store's half of a save, on the store's writer thread (it may wait for a busy store): one
// transaction, so a failed save leaves the connection as it was. Without a password
// (std::nullopt) the stored one stays as it is. Without a usable local key the password goes to
// the secret service first, as an entry beside the one the store names, which counts only once
// the store has taken the save: the settings and the password are kept both or neither. When
// the secret service fails too, nothing is written.
StoreStep store_connection(db::SharedStore &store, const SaveForm &form,
                           const std::optional<std::string> &password);

// The secret-service half of a save whose form and local copy the store took, on the store's
// secrets thread (the service may answer slowly or not at all); its failure leaves the local
// copy in use.
SaveOutcome save_to_keyring(const db::SharedStore &store, const SaveForm &form, const std::string &password,
                            const std::string &revision);

}  // namespace app::credentials
