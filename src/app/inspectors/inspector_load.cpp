#include "app/inspectors/inspector_load.h"

#include "common/log.h"

namespace app::inspectors {
namespace {

uint64_t latest_ticket = 0;

}  // namespace

uint64_t next_load_ticket() { return ++latest_ticket; }

bool is_latest_load(uint64_t ticket) { return ticket == latest_ticket; }

void log_failed_load(int id, const std::exception &error) {
    common::log::get("app::inspectors")->error("Loading connection {} failed: {}", id, error.what());
}

}  // namespace app::inspectors
