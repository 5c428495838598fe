#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/inspectors/password_load.h"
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

// The store's half of a save, on the store's writer thread (it may wait for a busy store): the
// settings and the password both or neither (inspectors::store_settings_and_password). Without a
// password (nullptr) the stored one stays as it is.
StoreStep store_connection(db::SharedStore &store, const SaveForm &form,
                           const inspectors::WipedSecret *password);

// The secret-service half of a save whose form and local copy the store took, on the store's
// secrets thread (the service may answer slowly or not at all); its failure leaves the local
// copy in use.
SaveOutcome save_to_keyring(const db::SharedStore &store, const SaveForm &form, const std::string &password,
                            const std::string &revision);

}  // namespace app::credentials
