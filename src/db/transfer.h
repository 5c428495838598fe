#pragma once

// Backup and import: the backup document, the encrypted envelope and the store's export and
// import. The readers of other tools' connection files are in db/importers.h.
#include "db/transfer/backup.h"
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"
