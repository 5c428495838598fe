#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace app::transfer {

// Writes a whole file readable by its owner only (0600, whatever file it replaces): the bytes go
// to a new file beside the target, reach the disk, and the new file then takes the target's name.
// A reader sees the old file or the complete new one; a failure leaves the target as it was and
// no temporary file behind.
common::Result<void> write_private(const std::filesystem::path &path, std::string_view bytes);

// At most `limit` bytes from the start of a file. A longer file is not an error here.
common::Result<std::string> read_capped(const std::filesystem::path &path, size_t limit);

}  // namespace app::transfer
