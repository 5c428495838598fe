// Starts crash reporting as the program does (client first, then logging and the crash log),
// then fails in the way its argument names: "throw", "segv" or "error" (an error line, then a
// normal exit that releases the guard).
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/crash_report/crash_reporting.h"
#include "common/log.h"
#include "shell/diagnostics.h"

namespace {

// A store through a null pointer, the fault the probe dies of. The undefined-behaviour sanitizer
// would end the probe on it before the fault, so it is left unchecked here.
[[gnu::no_sanitize("undefined")]] void store_through_null() {
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::string mode = argv[1];
    auto guard = common::crash_report::init_crash_reporting();
    common::log::init();
    common::crash_report::install_log_sink();
    diagnostics::install_panic_logger();
    diagnostics::name_current_thread("probe-main");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    common::log::get("probe")->info("probe started in {}", home);
    if (mode == "throw") throw std::runtime_error("probe failure reading " + home + "/notes.txt");
    if (mode == "segv") store_through_null();
    if (mode == "error") common::log::get("probe")->error("probe error in {}", home);
    return 0;
}
