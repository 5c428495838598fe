#pragma once

namespace db {

struct SharedStore;

// Takes over the passwords that the secret service kept before its entries carried their store
// ("rdp_server_<id>" alone, which any store, a replaced one included, would have found): only an
// entry whose password this store's own local copy of that connection holds is provably this
// store's. Such an entry is saved again as this store's and then removed; every other one is
// left to the store it belongs to. Runs on the store's secrets thread; the store is marked done
// once no entry is left that it could not look at (a locked keyring, a busy store or a failing
// secret service leave it for the next start).
void adopt_legacy_passwords(SharedStore &store);

}  // namespace db
