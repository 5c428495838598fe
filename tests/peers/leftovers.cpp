#include "peers/leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace peers::leftovers {
namespace {

// The keeper: reads "+group N", "-group N", "+user NAME", "-user NAME", "+file PATH" and
// "-file PATH" lines until the test process has gone (its end of the socket closes), then ends
// what is still named. The signals that end a test's process group or session do not end it.
constexpr const char *KEEPER = R"(trap '' HUP INT TERM QUIT PIPE
groups=' '
users=' '
files=' '
while read -r what name; do
  case $what in
    +group) groups="$groups$name " ;;
    -group) case $groups in *" $name "*) groups="${groups%% $name *} ${groups#* $name }" ;; esac ;;
    +user) users="$users$name " ;;
    -user) case $users in *" $name "*) users="${users%% $name *} ${users#* $name }" ;; esac ;;
    +file) files="$files$name " ;;
    -file) case $files in *" $name "*) files="${files%% $name *} ${files#* $name }" ;; esac ;;
  esac
done
for group in $groups; do kill -KILL "-$group" 2>/dev/null; done
for user in $users; do pkill -KILL -u "$user"; userdel -f -r "$user" 2>/dev/null; done
for file in $files; do rm -f "$file"; done
)";

// Starts the keeper as a grandchild, so that it is no child of the test process; the test's end of
// its input, or -1 when it could not start. Only async-signal-safe calls between fork and exec.
int start_keeper() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            setsid();
            dup2(ends[1], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            execl("/bin/sh", "sh", "-c", KEEPER, static_cast<char *>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    close(ends[1]);
    if (middle < 0) {
        close(ends[0]);
        return -1;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return ends[0];
}

void tell(const std::string &line) {
    static std::mutex mutex;
    static int keeper = -1;
    std::lock_guard lock(mutex);
    if (keeper < 0) keeper = start_keeper();
    const std::string message = line + "\n";
    // One write, short enough to arrive whole; a keeper that has gone is not the test's failure.
    if (keeper >= 0) send(keeper, message.data(), message.size(), MSG_NOSIGNAL);
}

}  // namespace

void watch_group(pid_t group) { tell("+group " + std::to_string(group)); }
void forget_group(pid_t group) { tell("-group " + std::to_string(group)); }
void watch_user(const std::string &name) { tell("+user " + name); }
void forget_user(const std::string &name) { tell("-user " + name); }
void watch_file(const std::string &path) { tell("+file " + path); }
void forget_file(const std::string &path) { tell("-file " + path); }

}  // namespace peers::leftovers
