#pragma once

#include <functional>
#include <string>

namespace common {

// Runs `job` on the calling thread; an exception it throws is logged under `log_name`
// ("A background job failed: ...") instead of leaving the thread.
void run_logged(const std::string &log_name, const std::function<void()> &job);

}  // namespace common
