#pragma once

#include <chrono>
#include <string>

namespace db::transfer {

// The UTC calendar date of a moment as YYYY-MM-DD; a moment before 1970 gives 1970-01-01.
std::string utc_date_text(std::chrono::system_clock::time_point when);
// The date of the system clock now.
std::string utc_date_text();

// "quintaris-backup-<date>.json" and "quintaris-encrypted-backup-<date>.json" for today.
std::string default_file_name();
std::string default_encrypted_file_name();

}  // namespace db::transfer
