#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace peers {

// Runs the test under way again, alone, in a child process of this test program, started through
// `launcher` (a command that runs the one after it, e.g. setpriv with its options; none: directly)
// with `env` added to the environment. Its exit status (0: it passed) once it has ended, at most
// after `limit`; -1 when it is still running then. Its output goes to `log`.
int rerun_this_test(const std::vector<std::string> &launcher, const std::map<std::string, std::string> &env,
                    const std::filesystem::path &log, std::chrono::milliseconds limit);

// Whether this process may open any file whatever its permission bits say (root's file-access
// override, CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH): a file of mode 000 is then no test of a file
// it cannot read.
bool overrides_file_access();

// As rerun_this_test, without the file-access override (dropped from the child's capabilities):
// the child is still root, but a file of mode 000 is closed to it, as to anyone else.
int rerun_without_file_access_override(const std::filesystem::path &log, std::chrono::milliseconds limit);

}  // namespace peers
