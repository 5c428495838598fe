/*
 * Checks TcpStream over a local socket pair and connect_tcp over loopback, mostly by the error
 * text that a user would see. The stream test takes one connection from idle through one byte and
 * silence to a closed peer, so its steps depend on their order. Listener supplies a port to
 * connect to without ever accepting.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers/process.h"
#include "vnc/tcp_stream.h"

using namespace vnc;

namespace {

TEST(TcpStream, ReportsClosedPeersWithoutSigpipe) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TcpStream stream(fds[0]);
    stream.set_io_timeout(std::chrono::milliseconds(200));
    // Silence within the wait is no error: the result succeeds and holds an empty value.
    EXPECT_FALSE(*stream.poll_byte(std::chrono::milliseconds(10)));
    const uint8_t byte = 42;
    ASSERT_EQ(write(fds[1], &byte, 1), 1);
    EXPECT_EQ(*stream.poll_byte(std::chrono::milliseconds(10)), 42);

    std::array<uint8_t, 4> buffer{};
    // Nothing more is sent, so the read ends after the 200 ms set above.
    auto silent = stream.read_exact(buffer);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().display(), "I/O error: timed out waiting for the server");

    // A closed peer shows up as end of file when reading and as a broken pipe when writing. The
    // latter would by default raise SIGPIPE and kill the whole test process.
    close(fds[1]);
    auto ended = stream.read_exact(buffer);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().display(), "I/O error: the server closed the connection");
    std::vector<uint8_t> data(65536, 1);
    auto written = stream.write_all(data);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "I/O error: failed to write whole buffer");
}

TEST(ConnectTcp, GivesTheUserFacingRefusal) {
    const unsigned short port = peers::free_port();
    auto refused = connect_tcp("127.0.0.1", port);
    ASSERT_FALSE(refused);
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    // Just the start is compared, as more detail follows inside the parenthesis.
    EXPECT_EQ(
        refused.error().display().rfind("Connection refused by " + endpoint + " (Connection refused", 0), 0u)
        << refused.error().display();

    // The .invalid domain is reserved and never resolves, so the name lookup fails before any
    // connection is tried.
    auto unresolvable = connect_tcp("no-such-host.invalid", 5900);
    ASSERT_FALSE(unresolvable);
    EXPECT_EQ(unresolvable.error().display(),
              "VNC protocol error: could not resolve host no-such-host.invalid:5900");
}

// A listener on one loopback address; answers nothing.
class Listener {
public:
    explicit Listener(int family) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed storage leaves the port at 0, which makes bind choose a free one. The type is
        // large enough for both address families.
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        // getsockname runs after bind has chosen the port and writes the real address back into
        // storage, from which the port is read next.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&storage), length) == 0 && ::listen(fd_, 4) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr *>(&storage), &length) == 0;
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                         : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    }
    ~Listener() { ::close(fd_); }
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    uint16_t port_ = 0;
};

// The kernel completes connections into the listen queue, so both succeed although nothing calls
// accept. The brackets have to be stripped before the address is parsed.
TEST(ConnectTcp, ReachesIpv6WithOrWithoutBrackets) {
    Listener v6(AF_INET6);
    ASSERT_TRUE(v6.ok());
    EXPECT_TRUE(connect_tcp("::1", v6.port()));
    EXPECT_TRUE(connect_tcp("[::1]", v6.port()));
}

}  // namespace
