/*
 * Installs a desktop entry and an icon for the program under the user's data directory, and
 * replaces only files it recognises as its own. Recognition rests on the entry: its last line
 * holds a checksum of all the text before it, and that text records the checksum of the icon
 * installed with it. ensure_desktop_entry() settles on an executable path, and
 * install_desktop_files() reads both files, decides whether they may be replaced and hands what it
 * read to atomic_update(), which refuses if the destination has changed since. The desktop's
 * caches are refreshed only after something was written.
 */
#include "shell/branding.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCryptographicHash>

#include <spawn.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app_icon_data.h"
#include "common/child_env.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "common/utf8.h"

namespace branding {
namespace {

// Both keys are also what managed_icon_hash() searches for, so with either one changed, entries
// already installed are no longer recognised and are left as they are instead of being updated.
constexpr const char *ICON_KEY = "X-Quintaris-Icon-SHA256=";
constexpr const char *MANAGED_KEY = "X-Quintaris-Managed-SHA256=";
constexpr const char *CHANGED_DURING_INSTALL = "integration destination changed during installation";

std::shared_ptr<spdlog::logger> logger() { return common::log::get("branding"); }

common::Error system_error(const std::string &what) {
    return common::fail(what + ": " + std::strerror(errno));
}

// Shared by the current and the legacy entry. The legacy form is recognised by comparing the whole
// text, so a change here makes legacy entries on disk count as customized. Entries with a checksum
// line are still recognised, since their checksum covers the text they were written with.
std::string common_lines(const std::string &exec_line) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quintaris\n"
           "Exec=" +
           exec_line +
           " %u\n"
           "Icon=com.tervik.Quintaris\n"
           "StartupWMClass=com.tervik.Quintaris\n"
           "Categories=Network;RemoteAccess;\n"
           "Terminal=false\n";
}

// Covers 0x00 to 0x1F, DEL (0x7F) and 0x80 to 0x9F. A line feed in the executable's path, for one,
// would end the Exec line and begin another line of the entry.
bool is_control(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// Runs a cache tool found on PATH with a cleaned environment; what it prints is logged at debug
// level, never written to the terminal. Returns the wait status or errno.
common::Result<int> run_tool(const std::string &program, const std::vector<std::string> &args) {
    // The char pointers in argv point into these strings, so the text must be complete before the
    // first pointer is taken: a later push_back could move the strings. The same holds for
    // env_text and envp.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto env_text = common::clean_child_environment();
    std::vector<char *> envp;
    for (auto &entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Both ends are close-on-exec, so the tool inherits only the copies that dup2 makes as its
    // stdout and stderr.
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return system_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t pid;
    // The tools create their caches (mimeinfo.cache, icon-theme.cache) with the umask they
    // inherit: no bit of it lets anyone else write them. Only the spawn sees the tighter mask,
    // and it can only take bits away from what other threads create meanwhile.
    const mode_t umask_before = ::umask(022);
    ::umask(umask_before | 022);
    int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::umask(umask_before);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the read loop, which would otherwise
    // never see the end of the output.
    close(output[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (error != 0) {
        close(output[0]);
        return common::fail(std::strerror(error));
    }
    std::string printed;
    char buffer[4096];
    // The output is drained before waitpid: a tool that filled the pipe while nobody read would
    // block and never exit.
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            printed.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    }
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (size_t start = 0; start < printed.size();) {
        // Without a final newline find() gives npos, which min() turns into the end of the text,
        // so the last line is logged too. Empty lines are skipped.
        const size_t end = std::min(printed.find('\n', start), printed.size());
        if (end > start)
            logger()->debug("{}: {}", program, common::utf8::lossy(printed.substr(start, end - start)));
        start = end + 1;
    }
    return status;
}

std::string exit_text(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool exited_ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

common::Result<std::filesystem::path> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return common::fail("cannot find the running executable: " + error.message());
    return path;
}

}  // namespace

std::string_view icon_bytes() { return {reinterpret_cast<const char *>(APP_ICON_PNG), APP_ICON_PNG_SIZE}; }

// Lower-case hex. Checksums are compared as text, so the form must stay the same as in entries
// already on disk.
std::string checksum(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                       QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

common::Result<std::string> executable_text(const std::filesystem::path &executable) {
    const std::string text = executable.string();
    auto code_points = common::utf8::decode(text);
    if (!code_points) return common::fail("executable path is not UTF-8");
    // "=" is refused because exec_value() may put the path behind env, which takes an argument
    // containing "=" for a variable assignment.
    bool usable = executable.is_absolute() && text.find('=') == std::string::npos;
    for (char32_t code : *code_points) usable = usable && !is_control(code);
    if (!usable) return common::fail("unsupported executable path for desktop integration");
    return text;
}

// Quotes the path for an Exec line, which is unescaped twice: first as a string value of the
// desktop file, then as a quoted argument. A "$" therefore gets two backslashes before it; the
// first pass leaves one, the second removes it. A backslash becomes four, then two, then one. "%"
// is doubled because a single one starts a field code such as the %u that common_lines() appends.
std::string exec_value(const std::string &executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    // With a "%" the path becomes an argument of env instead of the program name: /opt/50%/app
    // gives /usr/bin/env "/opt/50%%/app".
    if (executable.find('%') != std::string::npos) return "/usr/bin/env " + quoted;
    return quoted;
}

std::string desktop_contents(const std::string &executable, const std::string &icon_checksum) {
    std::string body = common_lines(exec_value(executable)) +
                       "Comment=Remote desktop, VNC and SSH connection manager for Linux\n" + ICON_KEY +
                       icon_checksum + "\n";
    // The checksum line must stay last: it covers every byte before it, the icon line included,
    // and managed_icon_hash() accepts nothing but a newline after it.
    return body + MANAGED_KEY + checksum(body) + "\n";
}

std::string legacy_desktop_contents(const std::string &executable) { return common_lines(executable); }

// Returns the recorded icon checksum if the entry is exactly as it was written, else nothing. An
// edit before the last line changes the computed checksum, and text added after it makes the
// recorded part longer than checksum and newline. An intact entry without an icon line also gives
// nothing.
std::optional<std::string> managed_icon_hash(std::string_view entry) {
    if (entry.empty() || entry.back() != '\n') return std::nullopt;
    const size_t marker = entry.rfind(MANAGED_KEY);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view before = entry.substr(0, marker);
    const std::string_view recorded = entry.substr(marker + std::strlen(MANAGED_KEY));
    if (recorded != checksum(before) + "\n") return std::nullopt;
    size_t line_start = 0;
    while (line_start < before.size()) {
        size_t line_end = before.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = before.size();
        std::string_view line = before.substr(line_start, line_end - line_start);
        if (line.starts_with(ICON_KEY)) return std::string(line.substr(std::strlen(ICON_KEY)));
        line_start = line_end + 1;
    }
    return std::nullopt;
}

// A missing file is a success holding nullopt, distinct from an error. A symbolic link is an
// error, since lstat does not follow it.
common::Result<std::optional<std::string>> read_regular(const std::filesystem::path &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return system_error(path.string());
    }
    if (!S_ISREG(info.st_mode)) return common::fail("integration destination is not a regular file");
    // The path may have come to name something else since lstat: O_NOFOLLOW refuses a link,
    // O_NONBLOCK keeps the open from waiting on a FIFO, and fstat checks the type of what was
    // really opened.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return system_error(path.string());
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return common::fail("integration destination changed type");
    }
    std::string bytes;
    char buffer[65536];
    // The loop runs until the limit is exceeded, not just reached, so a file of exactly READ_LIMIT
    // bytes is accepted while a larger one is noticed without being read whole.
    while (bytes.size() <= READ_LIMIT) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return system_error(path.string());
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    close(fd);
    if (bytes.size() > READ_LIMIT) return common::fail("integration destination too large");
    return std::optional<std::string>(std::move(bytes));
}

// Puts `contents` at `path` if the file there still equals `expected`; nullopt means that no file
// may be there. Returns true when it wrote and false when `expected` already equals `contents`, in
// which case the disk is not touched.
common::Result<bool> atomic_update(const std::filesystem::path &path,
                                   const std::optional<std::string> &expected, const std::string &contents) {
    if (expected && *expected == contents) return false;
    const auto parent = path.parent_path();
    if (parent.empty()) return common::fail("missing destination parent");
    // The desktop reads these folders as any other of the user's applications and icons.
    if (std::error_code dir_error = common::create_directories(parent, 0755))
        return common::fail(parent.string() + ": " + dir_error.message());

    // The temporary file sits in the destination's own folder because rename works only within one
    // filesystem.
    std::string temp = (parent / ".tmpXXXXXX").string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return system_error("cannot create a temporary file in " + parent.string());
    // Callers build the error before unlink runs, so its message still has the errno of the step
    // that failed.
    auto abandon = [&](common::Error error) -> common::Result<bool> {
        unlink(temp.c_str());
        return error;
    };
    // mkostemp creates the file with mode 0600, which other users could not read.
    bool written = fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (written && done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    // Flushed before the rename, so that the final name does not come to stand for data not yet on
    // disk.
    written = written && fsync(fd) == 0;
    // close() may change errno, which system_error() reads below.
    int saved_errno = errno;
    close(fd);
    if (!written) {
        errno = saved_errno;
        return abandon(system_error("cannot write " + temp));
    }

    auto current = read_regular(path);
    if (!current) return abandon(std::move(current).error());
    if (*current) {
        if (!expected || **current != *expected) return abandon(common::fail(CHANGED_DURING_INSTALL));
        if (rename(temp.c_str(), path.c_str()) != 0) return abandon(system_error(path.string()));
        return true;
    }
    // A file that was there at the first read and has since been removed is not put back.
    if (expected) return abandon(common::fail(CHANGED_DURING_INSTALL));
    // RENAME_NOREPLACE makes the rename fail if a file has appeared since the read above, instead
    // of overwriting it.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return abandon(system_error(path.string()));
    return true;
}

// Runs after the files are in place, so a tool that is missing or fails is only logged and does
// not turn the installation into a failure.
void refresh_desktop_caches(const std::filesystem::path &applications_dir,
                            const std::filesystem::path &data_home) {
    const auto icon_cache_dir = data_home / "icons/hicolor";
    auto database = run_tool("update-desktop-database", {applications_dir.string()});
    if (!database)
        logger()->debug("update-desktop-database not run: {}", database.error().message());
    else if (!exited_ok(*database))
        logger()->debug("update-desktop-database exited with {}", exit_text(*database));
    auto icons = run_tool("gtk-update-icon-cache", {"-f", "-t", icon_cache_dir.string()});
    if (!icons)
        logger()->debug("gtk-update-icon-cache not run: {}", icons.error().message());
    else if (!exited_ok(*icons))
        logger()->debug(
            "gtk-update-icon-cache exited with {} (expected without a pre-existing index.theme in {}; icon "
            "lookup still works via directory scan)",
            exit_text(*icons), icon_cache_dir.string());
}

common::Result<void> install_desktop_files(const std::filesystem::path &executable,
                                           const std::filesystem::path &data_home) {
    auto exe_text = executable_text(executable);
    if (!exe_text) return std::move(exe_text).error();
    const std::string icon = std::string(icon_bytes());
    const std::string entry = desktop_contents(*exe_text, checksum(icon));

    const auto applications_dir = data_home / "applications";
    const auto entry_path = applications_dir / (std::string(APP_ID) + ".desktop");
    const auto icon_path = data_home / "icons/hicolor/256x256/apps" / (std::string(APP_ID) + ".png");

    auto installed_entry = read_regular(entry_path);
    if (!installed_entry) return std::move(installed_entry).error();
    auto installed_icon = read_regular(icon_path);
    if (!installed_icon) return std::move(installed_icon).error();

    // Stays empty for a missing or legacy entry. An icon that differs from the built-in one is
    // then left alone, since nothing shows that it was installed from here.
    std::optional<std::string> expected_icon_checksum;
    if (const auto &text = *installed_entry) {
        if (!common::utf8::is_valid(*text)) return common::fail("unmanaged desktop entry");
        // A managed entry is accepted even if it names another executable, so it follows a program
        // that has moved. The legacy form is matched only for the present path.
        if (auto recorded = managed_icon_hash(*text))
            expected_icon_checksum = *recorded;
        else if (*text != legacy_desktop_contents(*exe_text))
            return common::fail("preserving customized or externally managed desktop entry");
    }
    if (const auto &bytes = *installed_icon; bytes && *bytes != icon) {
        if (!expected_icon_checksum || *expected_icon_checksum != checksum(*bytes))
            return common::fail("preserving customized or externally managed icon");
    }

    // Both files have been judged by now, so a refusal above leaves both untouched. The icon goes
    // first: if the entry then fails, the next run finds the icon equal to the built-in one and
    // goes on. The other way round, the entry would record the new checksum beside the old icon,
    // and later runs would refuse that icon as customized.
    auto icon_written = atomic_update(icon_path, *installed_icon, icon);
    if (!icon_written) return std::move(icon_written).error();
    auto entry_written = atomic_update(entry_path, *installed_entry, entry);
    if (!entry_written) return std::move(entry_written).error();
    if (*icon_written || *entry_written) refresh_desktop_caches(applications_dir, data_home);
    return {};
}

void ensure_desktop_entry() {
    auto run = []() -> common::Result<void> {
        std::filesystem::path executable;
        // APPIMAGE names the image file itself and so comes first: inside a mounted image
        // /proc/self/exe points into a mount that is gone once the program ends.
        if (const char *appimage = std::getenv("APPIMAGE")) {
            executable = appimage;
        } else if (std::getenv("APPDIR")) {
            return common::fail("AppImage has no stable executable path; skipping desktop integration");
        } else {
            auto running = running_executable();
            if (!running) return std::move(running).error();
            executable = *running;
        }
        auto data_home = common::paths::data_home();
        if (!data_home) return common::fail("no home directory");
        return install_desktop_files(executable, *data_home);
    };
    // Integration is optional at startup, so each failure, a refusal to replace a customized file
    // included, ends as one debug line.
    if (auto result = run(); !result)
        logger()->debug("Could not install .desktop entry / icon: {}", result.error().message());
}

}  // namespace branding
