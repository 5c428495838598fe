#include "peers/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace peers {
namespace {

bool send_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// What `from` sends, written to `to`. At the end of its stream `to` hears the end as well; a
// failure on either side ends both, so that the other direction ends too.
void pump(int from, int to) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) {
            shutdown(to, SHUT_WR);
            return;
        }
        if (got < 0 || !send_all(to, buffer.data(), size_t(got))) break;
    }
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

}  // namespace

// The two sockets of one carried connection, closed once both directions have ended.
struct TcpRelay::Link {
    int client = -1;
    int server = -1;
    ~Link() {
        close(client);
        if (server >= 0) close(server);
    }
};

TcpRelay::TcpRelay(const std::filesystem::path &netns, unsigned short target_port)
    : target_port_(target_port) {
    netns_ = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
    if (netns_ < 0) throw std::runtime_error("the relay cannot open the namespace " + netns.string());
    // The listening socket is made here, in this thread's namespace.
    acceptor_ = std::make_unique<LoopbackAcceptor>(16, [this](int client) { carry(client); });
}

TcpRelay::~TcpRelay() {
    acceptor_->stop();
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : links_)
            if (const auto link = weak.lock()) {
                shutdown(link->client, SHUT_RDWR);
                shutdown(link->server, SHUT_RDWR);
            }
    }
    for (auto &thread : pumps_) thread.join();
    close(netns_);
}

// Runs on the acceptor's thread, which enters the server's namespace to reach it there and stays
// in it: it only accepts (on the socket made here before) and makes the sockets to the server.
void TcpRelay::carry(int client) {
    auto link = std::make_shared<Link>();
    link->client = client;
    if (setns(netns_, CLONE_NEWNET) != 0) return;  // the client sees its connection closed
    link->server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target_port_);
    if (link->server < 0 ||
        connect(link->server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return;  // as when nothing listens
    std::lock_guard lock(mutex_);
    links_.push_back(link);
    pumps_.emplace_back([link] { pump(link->client, link->server); });
    pumps_.emplace_back([link] { pump(link->server, link->client); });
}

}  // namespace peers
