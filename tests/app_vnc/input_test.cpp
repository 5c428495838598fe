#include "app/sessions/vnc/input.h"
#include "peers/xvnc.h"
#include "vnc/session.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

struct Key {
    uint32_t keysym;
    bool down;
    bool operator==(const Key &) const = default;
};
struct Pointer {
    uint8_t mask;
    uint16_t x, y;
    bool operator==(const Pointer &) const = default;
};

uint32_t u32_at(const std::vector<uint8_t> &m, size_t i) {
    return uint32_t(m[i]) << 24 | uint32_t(m[i + 1]) << 16 | uint32_t(m[i + 2]) << 8 | m[i + 3];
}
uint16_t u16_at(const std::vector<uint8_t> &m, size_t i) { return uint16_t(m[i] << 8 | m[i + 1]); }

std::vector<Key> keys(const std::vector<uint8_t> &received) {
    std::vector<Key> out;
    for (const auto &m : client_messages(received))
        if (m[0] == 4) out.push_back({u32_at(m, 4), m[1] == 1});
    return out;
}

std::vector<Pointer> pointers(const std::vector<uint8_t> &received) {
    std::vector<Pointer> out;
    for (const auto &m : client_messages(received))
        if (m[0] == 5) out.push_back({m[1], u16_at(m, 2), u16_at(m, 4)});
    return out;
}

// A connected tab on a scripted server of a `width` x `height` desktop whose ServerInit is
// followed by `more`; the test's input is read back from what the server received.
class VncInput : public VncController {
protected:
    void open(unsigned width, unsigned height, const Wire &more = {}) {
        server_ = std::make_unique<ScriptedServer>(greeting(width, height).raw(more.bytes).bytes);
        connect(server_->port());
        ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    }
    // Closes the tab once its server has received at least this many KeyEvents and PointerEvents
    // (the tab's worker writes what is queued on its own time, and a closed tab sends nothing
    // more), and returns all its server received.
    std::vector<uint8_t> sent(size_t key_events = 0, size_t pointer_events = 0) {
        EXPECT_TRUE(pump_until([&] {
            const auto received = server_->received();
            return keys(received).size() >= key_events && pointers(received).size() >= pointer_events;
        })) << "the server received less than was sent";
        pump_for(50ms);
        window_->invoke_close_vnc_tab(2000000);
        return server_->received_all();
    }
    // A key of the view; `scan_code` 0 as where the platform gives none.
    void key(const QString &text, bool down, int scan_code = 0) {
        window_->invoke_vnc_key_event(text, down, scan_code, 0);
    }
    void click(double x, double y, int button, bool pressed) {
        window_->invoke_vnc_mouse_event(x, y, 1000, 1000, button, pressed, false);
    }

    std::unique_ptr<ScriptedServer> server_;
};

TEST_F(VncInput, KeysBecomeKeysymsAndHeldOnesAreLetGo) {
    open(64, 64);
    key("a", true);
    key("a", false);
    key(QString(QChar(0x10)), true);  // Shift
    key("A", true);
    key(QString(QChar(0x10)), false);
    key("a", false);
    key("ab", true);
    key(QString(), true);
    key(QString(QChar(0x14)), true);  // Caps Lock sends nothing
    window_->invoke_vnc_send_cad();
    window_->invoke_vnc_send_super();
    EXPECT_EQ(keys(sent(14)), (std::vector<Key>{{0x61, true},
                                                {0x61, false},
                                                {0xFFE1, true},
                                                {0x41, true},
                                                {0xFFE1, false},
                                                {0x41, false},
                                                {0xFFE3, true},
                                                {0xFFE9, true},
                                                {0xFFFF, true},
                                                {0xFFFF, false},
                                                {0xFFE9, false},
                                                {0xFFE3, false},
                                                {0xFFEB, true},
                                                {0xFFEB, false}}));
}

// Shift let go before the key, as fast typists do: the key goes up as the keysym it went down as,
// by its scan code, also where its release's text has none.
TEST_F(VncInput, AKeyGoesUpAsTheKeysymItWentDownAs) {
    open(64, 64);
    constexpr int SHIFT = 50, MINUS = 20, TWO = 11;
    key(QString(QChar(0x10)), true, SHIFT);
    key("_", true, MINUS);
    key(QString(QChar(0x10)), false, SHIFT);
    key("-", true, MINUS);  // X's auto-repeat, now without Shift
    key("-", false, MINUS);
    key("@", true, TWO);
    key(QString(), false, TWO);
    EXPECT_EQ(keys(sent(7)), (std::vector<Key>{{0xFFE1, true},
                                               {0x5F, true},
                                               {0xFFE1, false},
                                               {0x5F, true},
                                               {0x5F, false},
                                               {0x40, true},
                                               {0x40, false}}));
}

TEST_F(VncInput, ViewOnlyLetsGoOfHeldKeysFirstThenSendsNothing) {
    open(64, 64);
    key(QString(QChar(0x11)), true);  // Control
    window_->invoke_vnc_toggle_view_only();
    EXPECT_TRUE(window_->get_vnc_view_only());
    key("x", true);
    window_->invoke_vnc_send_cad();
    click(10, 10, 1, true);
    window_->invoke_vnc_toggle_view_only();
    EXPECT_FALSE(window_->get_vnc_view_only());
    key("y", true);
    const auto received = sent(3);
    EXPECT_EQ(keys(received), (std::vector<Key>{{0xFFE3, true}, {0xFFE3, false}, {0x79, true}}));
    EXPECT_TRUE(pointers(received).empty());
}

TEST_F(VncInput, PointerLandsOnTheLetterboxedDesktopWithItsButtonMask) {
    open(2000, 1000);
    click(500, 100, 1, true);  // left down
    click(500, 500, 4, true);  // right down too
    window_->invoke_vnc_mouse_event(999, 999, 1000, 1000, 0, false, true);
    click(999, 999, 1, false);   // left up
    click(-50, 2000, 4, false);  // right up, far outside the view
    EXPECT_EQ(
        pointers(sent(0, 5)),
        (std::vector<Pointer>{{1, 1000, 0}, {5, 1000, 500}, {5, 1998, 999}, {4, 1998, 999}, {0, 0, 999}}));
}

TEST_F(VncInput, WheelSendsWholeClicksOfSixtyAndAtMostSixteen) {
    open(100, 100);
    window_->invoke_vnc_scroll_event(50, 50, 100, 100, 0, 30);
    window_->invoke_vnc_scroll_event(50, 50, 100, 100, 0, 30);
    window_->invoke_vnc_scroll_event(50, 50, 100, 100, 0, -6000);
    window_->invoke_vnc_scroll_event(50, 50, 100, 100, 0, 30);  // no rest carried over
    window_->invoke_vnc_scroll_event(50, 50, 100, 100, -60, 0);
    std::vector<Pointer> expected = {{8, 50, 50}, {0, 50, 50}};
    for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {{16, 50, 50}, {0, 50, 50}});
    expected.insert(expected.end(), {{32, 50, 50}, {0, 50, 50}});
    EXPECT_EQ(pointers(sent(0, expected.size())), expected);
}

// ExtendedDesktopSize of a 640x480 desktop, screen id 5, flags 0.
Wire announces_desktop_size() {
    return Wire{}
        .u8(0)
        .u8(0)
        .u16(1)
        .rect(0, 0, 640, 480, vnc::encoding::EXTENDED_DESKTOP_SIZE)
        .u8(1)
        .repeat(0, 3)
        .u32(5)
        .u16(0)
        .u16(0)
        .u16(640)
        .u16(480)
        .u32(0);
}

TEST_F(VncInput, ResizesAskForTheClampedSizeOnlyWhenItDiffers) {
    open(640, 480, announces_desktop_size());
    ASSERT_TRUE(pump_until([&] { return !window_->get_active_vnc_frame().isNull(); }));
    window_->invoke_vnc_area_resized(640, 480);
    pump_for(vnc::DESKTOP_SIZE_SETTLE + 200ms);
    window_->invoke_vnc_area_resized(4000.7, 9000);
    pump_for(vnc::DESKTOP_SIZE_SETTLE + 200ms);
    const auto received = sent();
    std::vector<std::vector<uint8_t>> sizes;
    for (const auto &m : client_messages(received))
        if (m[0] == 251) sizes.push_back(m);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes.front(), vnc::encode_set_desktop_size(4000, 8192, {5, 0}));
}

TEST_F(VncInput, TheDesktopIsAskedForTheViewsSizeOnceTheServerTakesOne) {
    window_->invoke_vnc_area_resized(300.4, 200);  // the view's first size, before the tab
    open(640, 480, announces_desktop_size());
    pump_for(vnc::DESKTOP_SIZE_SETTLE + 300ms);
    std::vector<std::vector<uint8_t>> sizes;
    for (const auto &m : client_messages(sent()))
        if (m[0] == 251) sizes.push_back(m);
    ASSERT_EQ(sizes.size(), 1u) << "asked with no resize after the connect";
    EXPECT_EQ(sizes.front(), vnc::encode_set_desktop_size(300, 200, {5, 0}));
}

TEST_F(VncController, XvncsDesktopTakesTheViewsSizeRightAfterTheConnect) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    window_->invoke_vnc_area_resized(500, 300);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }))
        << window_->get_vnc_banner().toStdString();
    EXPECT_TRUE(pump_until([&] { return window_->get_active_vnc_frame().size() == QSize(500, 300); }, 5s))
        << "the desktop is " << window_->get_active_vnc_frame().width() << "x"
        << window_->get_active_vnc_frame().height();
}

TEST_F(VncInput, LosingTheViewOrTheTabLetsGoOfKeysAndButtons) {
    open(100, 100);
    ScriptedServer other(greeting(10, 10).bytes);
    key("q", true);
    window_->invoke_vnc_mouse_event(20, 30, 100, 100, 1, true, false);
    window_->invoke_vnc_release_input();
    key("w", true);
    window_->invoke_vnc_mouse_event(40, 50, 100, 100, 4, true, false);
    connect(other.port());  // the new tab comes to the front
    EXPECT_EQ(window_->get_active_connection_tab(), 2000001);
    window_->invoke_close_vnc_tab(2000001);
    const auto received = sent(4, 4);
    EXPECT_EQ(keys(received), (std::vector<Key>{{0x71, true}, {0x71, false}, {0x77, true}, {0x77, false}}));
    EXPECT_EQ(pointers(received), (std::vector<Pointer>{{1, 20, 30}, {0, 20, 30}, {4, 40, 50}, {0, 40, 50}}));
}

}  // namespace
}  // namespace app_vnc_test
