/*
 * Formats a moment as a UTC date and builds the default backup file names from the current one, so
 * those names change at UTC midnight, not at local midnight.
 */
#include "db/transfer/utc_date.h"

#include <cstdio>

namespace db::transfer {

std::string utc_date_text(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto day = floor<days>(when);
    // Days before 1970 count below zero: 1969-12-31 is -1 and becomes day 0.
    if (day.time_since_epoch().count() < 0) day = sys_days{};
    const year_month_day date{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buf;
}

std::string utc_date_text() { return utc_date_text(std::chrono::system_clock::now()); }

std::string default_file_name() { return "quintaris-backup-" + utc_date_text() + ".json"; }

std::string default_encrypted_file_name() {
    return "quintaris-encrypted-backup-" + utc_date_text() + ".json";
}

}  // namespace db::transfer
