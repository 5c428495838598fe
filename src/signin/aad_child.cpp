/*
 * Runs the program a second time as a separate sign-in process and collects what it prints. The
 * caller gets the path from own_executable and a cleaned environment from current_environment and
 * sign_in_child_environment, and passes both to run_login_child. That function blocks until the
 * child ends or the timeout passes, alternating between checking for the exit and draining two
 * pipes into a ChildRun. The child is put in a process group of its own so that a timeout can also
 * end the helpers it started.
 */
#include "signin/aad_child.h"
#include "common/utf8.h"

#include "common/log.h"
#include "signin/url_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace signin::aad_child {
namespace {

// Longest single wait for output. It bounds how late the child's exit is noticed when helpers keep
// the pipes open and no end of file arrives.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);
// Applies to each stream separately; the oldest bytes are dropped, so the end of the output is
// what remains.
constexpr size_t MAX_KEPT_OUTPUT = 1 << 20;
// Must match the switch command_line::parse looks for, otherwise the child would start as a normal
// program.
constexpr const char *CHILD_SWITCH = "--mfa-auth";

// Variables that point GTK and GIO at an AppImage's own modules.
constexpr std::array APPIMAGE_MODULE_VARIABLES = {"GTK_PATH",
                                                  "GIO_MODULE_DIR",
                                                  "GIO_EXTRA_MODULES",
                                                  "GDK_PIXBUF_MODULE_FILE",
                                                  "GDK_PIXBUF_MODULEDIR",
                                                  "GSETTINGS_SCHEMA_DIR",
                                                  "GTK_IM_MODULE_FILE",
                                                  "GTK_EXE_PREFIX",
                                                  "GTK_DATA_PREFIX"};

std::shared_ptr<spdlog::logger> logger() { return common::log::get("rdp::aad"); }

// The loader searches in list order, so the host's directories come before the AppImage's own,
// which only fill gaps. Multiarch directories such as /usr/lib/x86_64-linux-gnu are found by the
// "-linux-" in their names. If /usr/lib can't be listed, the fixed entries still make a usable
// path.
std::string host_library_path(const std::string &appdir) {
    std::string path = "/usr/lib64:/usr/lib:/lib64:/lib";
    std::error_code error;
    for (std::filesystem::directory_iterator it("/usr/lib", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        if (it->is_directory(type_error) && !it->is_symlink(type_error) &&
            it->path().filename().string().find("-linux-") != std::string::npos)
            path += ":" + it->path().string();
    }
    path += ":/run/current-system/sw/lib";
    path += ":" + appdir + "/usr/lib";
    return path;
}

// Appends what can be read now from a non-blocking pipe; false once it has reached its end.
bool read_available(int fd, std::string &kept) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            kept.append(buffer, static_cast<size_t>(got));
            if (kept.size() > MAX_KEPT_OUTPUT) kept.erase(0, kept.size() - MAX_KEPT_OUTPUT);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // Nothing more for now keeps the pipe open; end of file (0) and any other error count as
        // its end.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Owns both descriptors and closes each once, with -1 marking a closed end. Copying is disabled
// because two owners would close the same number twice. Close-on-exec keeps the originals out of
// the child, which gets only the copies made on its standard streams.
class Pipe {
public:
    Pipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    bool ok() const { return fds_[0] >= 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() {
        if (fds_[0] >= 0) close(fds_[0]);
        fds_[0] = -1;
    }
    void close_write() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

// Waits up to `wait` for output on either pipe and reads what has arrived; closes a pipe at its end.
void pump(Pipe &out, Pipe &err, ChildRun &run, std::chrono::milliseconds wait) {
    pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
    // A timeout, an interrupted wait or an error just returns, and the caller's loop comes round
    // again. A closed pipe has descriptor -1, which poll ignores, so with both closed this still
    // sleeps for `wait` instead of spinning.
    if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
    if (fds[0].revents && !read_available(out.read_end(), run.out)) out.close_read();
    if (fds[1].revents && !read_available(err.read_end(), run.err)) err.close_read();
}

}  // namespace

Environment current_environment() {
    Environment environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        // Entries without "=" or with an empty name are skipped. The split is at the first "=", so
        // "A=b=c" gives the name "A" and the value "b=c".
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

// Splits at colons and whitespace, since LD_PRELOAD allows both, and rejoins with colons.
// "/snap/x/lib:/usr/lib /opt/lib" becomes "/usr/lib:/opt/lib". Empty pieces disappear too.
std::string strip_snap_library_paths(std::string_view value) {
    std::string joined;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = start;
        while (end < value.size() && value[end] != ':' &&
               !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        const std::string_view piece = value.substr(start, end - start);
        if (!piece.empty() && piece.find("/snap/") == std::string_view::npos) {
            if (!joined.empty()) joined += ':';
            joined += piece;
        }
        start = end + 1;
    }
    return joined;
}

// Reads from `inherited` and changes only `child`, which must start as a copy of it. An unset
// variable or one that is not valid UTF-8 is left as it was; one with nothing left after cleaning
// is removed rather than set to an empty string.
void sanitize_inherited_env_for_subprocess(const Environment &inherited, Environment &child,
                                           const std::string &name) {
    const auto found = inherited.find(name);
    if (found == inherited.end() || !common::utf8::is_valid(found->second)) return;
    const std::string cleaned = strip_snap_library_paths(found->second);
    if (cleaned.empty()) {
        child.erase(name);
    } else if (cleaned != found->second) {
        child[name] = cleaned;
        logger()->debug("AAD MFA: stripped Snap runtime path(s) from inherited {}", name);
    }
}

Environment sign_in_child_environment(const Environment &inherited) {
    Environment child = inherited;
    child["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    child["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
    if (const auto appdir = inherited.find("APPDIR"); appdir != inherited.end()) {
        // Inside an AppImage the inherited library path is replaced, not filtered, and the module
        // variables go with it: modules from the image would otherwise be loaded into the host's
        // GTK libraries.
        child["LD_LIBRARY_PATH"] = host_library_path(appdir->second);
        for (const char *name : APPIMAGE_MODULE_VARIABLES) child.erase(name);
    } else {
        sanitize_inherited_env_for_subprocess(inherited, child, "LD_LIBRARY_PATH");
    }
    sanitize_inherited_env_for_subprocess(inherited, child, "LD_PRELOAD");
    return child;
}

// Returns the link itself, not its target; reading it only proves that it resolves. The link still
// leads to the running program if the file has been replaced or deleted on disk, and the spawned
// process sees the same executable through it.
common::Result<std::filesystem::path> own_executable() {
    const std::filesystem::path link = "/proc/self/exe";
    std::error_code error;
    if (std::filesystem::read_symlink(link, error).empty() || error)
        return common::fail("the program's own executable could not be determined from /proc/self/exe: " +
                            (error ? error.message() : std::string("empty link")));
    return link;
}

// Only a failure to create the pipes, spawn, wait or finish in time is an error. A child that
// exits with a failure code or dies from a signal still yields a ChildRun, and the caller has to
// judge wait_status.
common::Result<ChildRun> run_login_child(const std::filesystem::path &executable,
                                         const std::string &authorize_url, const Environment &environment,
                                         std::chrono::seconds timeout) {
    const auto spawn_failure = [](const std::string &why) {
        return common::fail("AAD MFA: failed to spawn login subprocess: " + why);
    };
    Pipe out, err;
    if (!out.ok() || !err.ok()) return spawn_failure(std::strerror(errno));

    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto &[name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char *> envp;
    // The pointers refer into `entries`, so they are taken only after the last push_back, and
    // `entries` must stay unchanged until the spawn.
    for (auto &entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string(), child_switch = CHILD_SWITCH, address = authorize_url;
    char *argv[] = {program.data(), child_switch.data(), address.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    // Blocked and ignored signals are inherited across exec, so the child is given an empty mask
    // and the default SIGPIPE action whatever this process has set.
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    // Group 0 makes the child the leader of a new group whose id is its pid, which is what
    // kill(-pid) below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) return spawn_failure(std::strerror(spawned));

    // While this process held a write end, the pipes would never report end of file.
    out.close_write();
    err.close_write();
    // read_available reads until the pipe is empty, which would block on an ordinary pipe while
    // the child is still running. The child's write ends stay blocking.
    fcntl(out.read_end(), F_SETFL, O_NONBLOCK);
    fcntl(err.read_end(), F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ChildRun run;
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a child that has ended by then counts as finished, not
        // timed out.
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            run.wait_status = status;
            // What the child wrote before it ended is in the pipes now; helpers it started may
            // keep them open, so read only what is there.
            if (out.read_end() >= 0) read_available(out.read_end(), run.out);
            if (err.read_end() >= 0) read_available(err.read_end(), run.err);
            return run;
        }
        if (waited < 0 && errno != EINTR)
            return common::fail(std::string("AAD MFA: error waiting on login subprocess: ") +
                                std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            // The group first, for the helpers, then the child itself in case it has moved to
            // another group. The blocking waitpid then reaps it, so no zombie remains.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return common::fail("AAD MFA login timed out after " + std::to_string(timeout.count()) +
                                "s — aborting");
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline may pass between the check and this line, and poll takes a negative timeout
        // as no limit, hence the lower bound: 40 ms left waits 40, 5 s waits 100, -3 ms waits 0.
        pump(out, err, run, std::clamp(left, std::chrono::milliseconds(0), POLL_INTERVAL));
    }
}

}  // namespace signin::aad_child
