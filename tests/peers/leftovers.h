#pragma once

#include <sys/types.h>

#include <string>

// What a test process leaves of its peers when it ends without stopping them: killed at its
// time-out, crashed, or ended by a library's exit. With the first peer it starts a keeper, a
// process of its own outside the test's process tree, group and session, which outlives it and
// then kills each process group and each local user's processes still named to it, and removes
// those users and the files still named to it. A test that stops its peers leaves the keeper nothing to do.
namespace peers::leftovers {

// The process group is killed should the test process end before forget_group().
void watch_group(pid_t group);
void forget_group(pid_t group);

// The local user's processes are killed and the user removed (with its home) should the test
// process end before forget_user(). The name holds no white space.
void watch_user(const std::string &name);
void forget_user(const std::string &name);

// The file is removed should the test process end before forget_file(). The path holds no white
// space.
void watch_file(const std::string &path);
void forget_file(const std::string &path);

}  // namespace peers::leftovers
