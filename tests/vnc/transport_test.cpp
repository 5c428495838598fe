#include <gtest/gtest.h>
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
    EXPECT_FALSE(*stream.poll_byte(std::chrono::milliseconds(10)));
    const uint8_t byte = 42;
    ASSERT_EQ(write(fds[1], &byte, 1), 1);
    EXPECT_EQ(*stream.poll_byte(std::chrono::milliseconds(10)), 42);

    std::array<uint8_t, 4> buffer{};
    auto silent = stream.read_exact(buffer);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().display(), "I/O error: timed out waiting for the server");

    close(fds[1]);
    auto ended = stream.read_exact(buffer);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().display(), "I/O error: failed to fill whole buffer");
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
    EXPECT_EQ(
        refused.error().display().rfind("Connection refused by " + endpoint + " (Connection refused", 0), 0u)
        << refused.error().display();

    auto unresolvable = connect_tcp("no-such-host.invalid", 5900);
    ASSERT_FALSE(unresolvable);
    EXPECT_EQ(unresolvable.error().display(),
              "VNC protocol error: could not resolve host no-such-host.invalid:5900");
}

}  // namespace
