#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace peers {

// What a program started with it finds: a slow disk below `folder` (an absolute path without
// links), where each flush to disk (fsync, fdatasync) takes `each_flush` before it is made, as on
// an NFS home or a USB stick. A preloaded module of the tests' own makes it so; a program built
// with AddressSanitizer is told to accept it.
std::map<std::string, std::string> slow_disk(const std::filesystem::path &folder,
                                             std::chrono::milliseconds each_flush);

// The folder of the slow disk this test program runs on, when a test started it there
// (rerun_on_slow_disk); else nothing.
std::optional<std::filesystem::path> slow_disk_folder();

// Runs the test under way again, alone, in a child process of this test program on a slow disk
// below `folder` (slow_disk): the child finds it in slow_disk_folder(). Its exit status (0: it
// passed) once it has ended, at most after `limit`; its output goes to `log`.
int rerun_on_slow_disk(const std::filesystem::path &folder, std::chrono::milliseconds each_flush,
                       const std::filesystem::path &log, std::chrono::milliseconds limit);

}  // namespace peers
