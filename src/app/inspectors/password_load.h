#pragma once

#include <memory>
#include <string>

#include "db/database.h"

class MainWindow;

// The password of an RDP or VNC entry in its inspector form: read from the secret service,
// which is never asked to unlock while the user may be typing, and from the local copy.
namespace app::inspectors {

// A plain-text password that is overwritten with zero bytes when it is released.
struct WipedSecret {
    std::string text;
    explicit WipedSecret(std::string value) : text(std::move(value)) {}
    ~WipedSecret() { security::wipe(text); }
    WipedSecret(const WipedSecret &) = delete;
    WipedSecret &operator=(const WipedSecret &) = delete;
};

struct FormPassword {
    std::shared_ptr<WipedSecret> password;
    std::string label;
    bool locked = false;  // only a locked keyring holds it
};

// The entry's password from the secret service and the local copy read with the rest of the
// entry; `local` is wiped.
FormPassword read_password(const db::SharedStore &store, int id, db::LocalPassword &local);

// Fills the form's password, its state and (`with_label`, as the RDP form shows it) where it is
// kept; a password the user has typed into the form since the read began stays instead.
void show_password(MainWindow &window, const FormPassword &password, bool with_label);

// Installs the unlock_keyring handler: the desktop's own unlock prompt, on a thread of its own,
// then the entry's password read again, unless the user has typed one or moved on meanwhile.
void wire_keyring_unlock(MainWindow &window, db::Store store);

}  // namespace app::inspectors
