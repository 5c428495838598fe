/*
 * Catches whatever the job throws: a standard exception is logged with its text, anything else
 * with a fixed line, and the logger is fetched only then.
 */
#include "common/logged_job.h"

#include <exception>

#include "common/log.h"

namespace common {

void run_logged(const std::string &log_name, const std::function<void()> &job) {
    try {
        job();
    } catch (const std::exception &error) {
        log::get(log_name)->error("A background job failed: {}", error.what());
    } catch (...) {
        log::get(log_name)->error("A background job failed");
    }
}

}  // namespace common
