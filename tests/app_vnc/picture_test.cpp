// The VNC tab's picture: the session's framebuffer itself, and what stays of it once the session
// has ended, through the controller against a scripted server.

#include "app/sessions/vnc/picture.h"
#include "peers/picture_reader.h"
#include "peers/xvnc.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

using app::sessions::vnc::ended_picture;
using vnc::PixelArea;

vnc::Framebuffer framebuffer(uint16_t width, uint16_t height, uint8_t red) {
    auto fb = std::move(vnc::Framebuffer::create(width, height).value());
    EXPECT_TRUE(fb.fill_rect(0, 0, width, height, vnc::colour_word(red, 0x20, 0x30)));
    return fb;
}

TEST(VncPicture, ShowsTheFramebufferItselfAndKeepsItsPixelsAliveThroughAResize) {
    using app::sessions::vnc::show_changed;
    QImage picture;
    vnc::Framebuffer fb = framebuffer(6, 4, 0x10);
    EXPECT_EQ(show_changed(fb, {}, picture), QRect(0, 0, 6, 4)) << "a new picture changed whole";
    const QImage held = picture;
    ASSERT_EQ(held.format(), QImage::Format_RGB32);
    EXPECT_EQ(held.constBits(), fb.pixels().data()) << "no copy of the pixels";
    EXPECT_EQ(held.pixelColor(5, 3), QColor(0x10, 0x20, 0x30));

    ASSERT_TRUE(fb.fill_rect(0, 0, 6, 4, vnc::colour_word(0x40, 0x20, 0x30)));
    EXPECT_EQ(show_changed(fb, PixelArea{4, 1, 5, 9}, picture), QRect(4, 1, 2, 3))
        << "what changed, within the framebuffer (which may have shrunk since)";
    EXPECT_EQ(picture.constBits(), held.constBits()) << "the same image, changed in place";
    EXPECT_EQ(held.pixelColor(3, 1).red(), 0x40);
    EXPECT_TRUE(show_changed(fb, {}, picture).isEmpty());

    ASSERT_TRUE(fb.resize(8, 4));
    ASSERT_TRUE(fb.fill_rect(0, 0, 8, 4, vnc::colour_word(0x50, 0x20, 0x30)));
    EXPECT_EQ(show_changed(fb, {0, 0, 1, 1}, picture), QRect(0, 0, 8, 4)) << "new pixels show whole";
    EXPECT_EQ(picture.pixelColor(7, 3).red(), 0x50);
    fb = framebuffer(2, 2, 0x60);
    EXPECT_EQ(held.size(), QSize(6, 4));
    EXPECT_EQ(held.pixelColor(4, 1).red(), 0x40) << "an image of the old pixels keeps them, unchanged";
}

TEST(VncPicture, AnEndedPictureIsNoLargerThanTheView) {
    const QImage last = QImage(800, 400, QImage::Format_RGB32);
    const struct {
        QSize view, kept;
        bool same;
    } cases[] = {
        {{200, 200}, {200, 100}, false},  {{1000, 100}, {200, 100}, false}, {{800, 400}, {800, 400}, true},
        {{1920, 1080}, {800, 400}, true}, {{}, {800, 400}, true},
    };
    for (const auto &c : cases) {
        const QImage kept = ended_picture(last, c.view);
        EXPECT_EQ(kept.size(), c.kept) << c.view.width() << "x" << c.view.height();
        EXPECT_EQ(kept.constBits() == last.constBits(), c.same) << "a picture that fits is kept as it is";
    }
}

using VncEndedPicture = VncController;

// A session whose desktop is larger than the view ends: its tab goes on showing the picture at
// the view's size, in front and behind, and closing the tab lets it go.
TEST_F(VncEndedPicture, AnEndedTabKeepsItsPictureAtTheViewsSize) {
    window_->invoke_vnc_area_resized(16, 12);
    ScriptedServer shown(greeting(64, 48).raw(raw_update(64, 48, 0x70).bytes).bytes, true);
    connect(shown.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "ended"); }));
    EXPECT_EQ(window_->get_active_vnc_frame().size(), QSize(16, 12));
    EXPECT_EQ(window_->get_active_vnc_frame().pixelColor(8, 6), QColor(0x70, 0, 0)) << "the last picture";

    ScriptedServer behind(greeting(64, 48).raw(raw_update(64, 48, 0x60).bytes).bytes, true);
    ScriptedServer front(greeting(8, 6).raw(raw_update(8, 6, 0x10).bytes).bytes);
    connect(behind.port());
    connect(front.port());
    ASSERT_TRUE(pump_until([&] {
        return status_is(2000001, "ended") && window_->get_active_vnc_frame().size() == QSize(8, 6);
    }));
    window_->invoke_switch_vnc_tab(2000001);
    EXPECT_EQ(window_->get_active_vnc_frame().size(), QSize(16, 12));
    EXPECT_EQ(window_->get_active_vnc_frame().pixelColor(0, 0), QColor(0x60, 0, 0))
        << "the last update of a tab behind is in its picture";

    for (const int tab : {2000001, 2000000, 2000002}) window_->invoke_close_vnc_tab(tab);
    EXPECT_TRUE(window_->get_active_vnc_frame().isNull());
}

using VncPictureAgainstXvnc = VncController;

// The window draws the session's framebuffer itself while the worker goes on writing into it: a
// reader on a thread of its own reads the shown picture as the window's renderers do, under the
// lock the window is handed with it, while the served desktop changes.
TEST_F(VncPictureAgainstXvnc, TheWindowReadsTheFramebufferUnderTheSessionsLockWhileTheWorkerWritesIt) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return !window_->get_active_vnc_frame().isNull(); }));
    const QImage picture = window_->get_active_vnc_frame();
    const PictureLock lock = window_->get_active_vnc_frame_lock();
    EXPECT_FALSE(lock == PictureLock()) << "the window is handed the session's lock with its picture";
    peers::PictureReader reader(picture, lock);
    const QPoint middle(picture.width() / 2, picture.height() / 2);
    for (const char *colour : {"#c04020", "#2080c0", "#30a050"}) {
        EXPECT_EQ(server.run_client({"xsetroot", "-solid", colour}), 0);
        EXPECT_TRUE(pump_until([&] {
            return window_->get_active_vnc_frame().pixelColor(middle) == QColor(colour);
        })) << colour;
    }
    EXPECT_GT(reader.finish(), 0);
    EXPECT_EQ(window_->get_active_vnc_frame().constBits(), picture.constBits())
        << "the window shows the framebuffer the worker writes into";

    server.kill();
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "ended"); }));
    EXPECT_TRUE(window_->get_active_vnc_frame_lock() == PictureLock()) << "an ended picture changes no more";
    EXPECT_EQ(window_->get_active_vnc_frame().pixelColor(middle), QColor("#30a050")) << "and stays shown";
}

}  // namespace
}  // namespace app_vnc_test
