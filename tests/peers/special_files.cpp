/*
 * Creates a FIFO with a blocked writer, a listening socket and a device node at paths the caller
 * chooses. The FIFO's writer is a separate process, so its blocked open holds up no thread of the
 * test, and its state is read from /proc.
 */
#include "peers/special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "peers/wait.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

std::runtime_error failure(const std::string &what, const std::filesystem::path &path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

FifoWriter::FifoWriter(const std::filesystem::path &path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw failure("cannot make the FIFO", path);
    // The path is passed as $0 and not pasted into the script, so spaces or quotes in it do no
    // harm.
    writer_ =
        std::make_unique<Process>(std::vector<std::string>{"sh", "-c", "printf x > \"$0\"", path.string()});
}

bool FifoWriter::waiting() {
    if (!writer_->running()) return false;
    // Where the kernel keeps a FIFO's opener until its other end is opened.
    std::string wchan;
    std::ifstream("/proc/" + std::to_string(writer_->pid()) + "/wchan") >> wchan;
    return wchan == "wait_for_partner";
}

bool FifoWriter::wait_until_waiting() {
    return wait_until([&] { return waiting(); }, 10s, [] { std::this_thread::sleep_for(10ms); });
}

UnixListener::UnixListener(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108 bytes, a path may have 107.
    if (path.string().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw failure("no socket for", path);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
        // The error is built before close(), which may change errno. The descriptor is closed here
        // because the destructor does not run when a constructor throws.
        const auto error = failure("cannot listen at", path);
        ::close(fd_);
        throw error;
    }
}

UnixListener::~UnixListener() { ::close(fd_); }

void make_null_device(const std::filesystem::path &path) {
    // Major 1, minor 3 is /dev/null on Linux. The process's umask still narrows the mode.
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        throw failure("cannot make a device node (tests of device nodes run as root) at", path);
}

}  // namespace peers
