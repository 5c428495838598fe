#pragma once

// Readers of `.rdp` files, Remmina profiles and CSV tables into backup items.
#include "db/importers/importers.h"
