// An xrdp session's desktop is drawn at connect, after the desktop is resized and when its tab comes
// forward again, with the decoders a session lets go of gone and the GDI's planar decoder made for
// tiles.
#include "against_xrdp.h"
#include "common/active_tab.h"
#include "peers/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace {

using PictureAgainstXrdp = AgainstXrdp;

using namespace std::chrono_literals;

constexpr uint32_t ROOT_COLOUR = 0x3366cc;

// xrdp's bitmaps may lose a little colour (0x3366cc arrives as 0x3265ca).
bool near(uint32_t rgb, uint32_t colour) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 0xff) - int((colour >> shift) & 0xff)) > 4) return false;
    return true;
}

struct Picture {
    std::mutex mutex;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    void take(const rdp::FrameUpdate &update) {
        std::lock_guard lock(mutex);
        width = update.width;
        height = update.height;
        pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t bgrx;
                std::memcpy(&bgrx, update.bytes.data() + size_t(y) * update.stride + x * 4, 4);
                pixels[size_t(y) * width + x] = bgrx & 0xffffff;
            }
    }
    // Whether the picture is `width` x `height` and shows the colour at points spread over it.
    bool shows(uint32_t w, uint32_t h, uint32_t colour = ROOT_COLOUR) {
        std::lock_guard lock(mutex);
        if (width != w || height != h) return false;
        for (uint32_t y = 8; y < height; y += 97)
            for (uint32_t x = 8; x < width; x += 131)
                if (!near(pixels[size_t(y) * width + x], colour)) return false;
        return true;
    }
};

// How long the test waits for a picture or a size to come: under ThreadSanitizer, on a busy
// machine, the session's pictures take tens of seconds.
constexpr auto PICTURE_LIMIT = 60s;

// Asks `done` every 100 ms until it holds or `limit` has passed.
template <class F>
bool wait_for(F done, std::chrono::seconds limit) {
    return peers::wait_until(std::move(done), limit, [] { std::this_thread::sleep_for(100ms); });
}

TEST_F(PictureAgainstXrdp, TheDesktopIsDrawnAtConnectAndAfterAResize) {
    rdp::client::SessionConfig config = session_config();
    config.adaptive_resolution = true;
    Picture picture;
    rdp::SessionRecord session(42, {1024, 768, 1, 100},
                               [&](const rdp::FrameUpdate &update) { picture.take(update); });
    auto outcome = std::async(std::launch::async, [&] { return rdp::client::run_session(config, session); });
    ASSERT_TRUE(server().session_display(30s)) << "the session never started";

    auto root = server().in_session();
    root.insert(root.end(), {"xsetroot", "-solid", "#3366cc"});
    ASSERT_EQ(peers::run(root), 0);
    EXPECT_TRUE(wait_for([&] { return picture.shows(1024, 768); }, PICTURE_LIMIT))
        << "the root colour never covered the desktop";

    // Asked again until the display-control channel has come up and the server has followed.
    ASSERT_TRUE(wait_for(
        [&] {
            session.input().try_send({rdp::RdpInputEvent::Resize{1280, 800}});
            return session.desktop_size() == rdp::DesktopSize{1280, 800};
        },
        PICTURE_LIMIT));
    ASSERT_EQ(peers::run(root), 0);
    EXPECT_TRUE(wait_for([&] { return picture.shows(1280, 800); }, PICTURE_LIMIT))
        << "the resized desktop was not drawn";

    session.request_stop();
    outcome.get();
}

// A tab in the background asks the server to hold its pictures back, which xrdp 0.9.24 does not
// do, and asks for them again once in front: the session goes on, with what changed meanwhile.
TEST_F(PictureAgainstXrdp, ATabInTheBackgroundGetsWhatChangedOnceInFront) {
    Picture picture;
    const auto session =
        std::make_shared<rdp::SessionRecord>(43, rdp::RequestedView{1024, 768, 1, 100},
                                             [&](const rdp::FrameUpdate &update) { picture.take(update); });
    rdp::activate_tab(43, session);
    const rdp::client::SessionConfig config = session_config();
    auto outcome = std::async(std::launch::async, [&] { return rdp::client::run_session(config, *session); });
    // A failed assertion must not leave the session running while its future waits for it.
    const std::shared_ptr<void> stop_on_exit(nullptr, [&](void *) { session->request_stop(); });
    ASSERT_TRUE(server().session_display(30s)) << "the session never started";
    auto root = server().in_session();
    root.insert(root.end(), {"xsetroot", "-solid", "#3366cc"});
    ASSERT_EQ(peers::run(root), 0);
    ASSERT_TRUE(wait_for([&] { return picture.shows(1024, 768); }, PICTURE_LIMIT));

    rdp::activate_tab(44, nullptr);
    std::this_thread::sleep_for(1s);
    root.back() = "#cc6633";
    ASSERT_EQ(peers::run(root), 0);
    std::this_thread::sleep_for(1s);
    rdp::activate_tab(43, session);
    EXPECT_TRUE(wait_for([&] { return picture.shows(1024, 768, 0xcc6633); }, PICTURE_LIMIT))
        << "what changed in the background never arrived";
    common::deactivate_input();
}

}  // namespace
