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

// QEMU's extended key events: the keysym, the XT keycode and whether the key went down.
struct CodedKey {
    uint32_t keysym;
    uint32_t code;
    bool down;
    bool operator==(const CodedKey &) const = default;
};
std::vector<CodedKey> coded_keys(const std::vector<uint8_t> &received) {
    std::vector<CodedKey> out;
    for (const auto &m : client_messages(received))
        if (m[0] == vnc::QEMU_CLIENT_MESSAGE) out.push_back({u32_at(m, 4), u32_at(m, 8), u16_at(m, 2) == 1});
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
    // A key of the view; `scan_code` and `keysym` 0 as where the platform gives none.
    void key(const QString &text, bool down, int scan_code = 0, int keysym = 0) {
        window_->invoke_vnc_key_event(text, down, scan_code, keysym);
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

// The keysym X gives the key with the modifiers held goes, whatever the key text says: AltGr as
// ISO_Level3_Shift, a dead key, the keypad's +, Shift+Tab as ISO_Left_Tab, Ctrl+2 as 2 (its key text
// is X's control character), Alt with Shift as Meta_L. Without one, the key text's keysym goes.
TEST_F(VncInput, KeysGoAsTheKeysymsTheirPlatformGaveThem) {
    open(64, 64);
    const struct {
        QString text;
        int scan_code, keysym;
    } strokes[] = {
        {QString(QChar(0x13)), 108, 0xFE03},
        {QString(), 49, 0xFE52},
        {"+", 86, 0xFFAB},
        {QString(QChar(0x09)), 23, 0xFE20},
        {QString(QChar(0x00)), 11, 0x32},
        {QString(QChar(0x17)), 64, 0xFFE7},
        {"a", 0, 0},
    };
    std::vector<Key> expected;
    for (const auto &s : strokes) {
        key(s.text, true, s.scan_code, s.keysym);
        key(s.text, false, s.scan_code, s.keysym);
        const uint32_t keysym = s.keysym ? uint32_t(s.keysym) : 0x61;
        expected.insert(expected.end(), {{keysym, true}, {keysym, false}});
    }
    EXPECT_EQ(keys(sent(expected.size())), expected);
}

// A server that announces QEMU's extended key event gets each key with its code (a US keyboard's
// key codes here): a `<` let go after Shift goes up as it went down, a key held as the tab closes is
// let go the same way, and a key with no code of its own goes as its keysym alone.
TEST_F(VncInput, WhereTheServerTakesKeyCodesEachKeyGoesWithItsCode) {
    const Wire announces = Wire{}
                               .u8(0)
                               .u8(0)
                               .u16(1)
                               .rect(0, 0, 0, 0, vnc::encoding::QEMU_EXTENDED_KEY_EVENT)
                               .raw(raw_update(8, 8, 200).bytes);
    open(8, 8, announces);
    ASSERT_TRUE(pump_until([&] {
        const QImage frame = window_->get_active_vnc_frame();
        return !frame.isNull() && frame.pixelColor(0, 0).red() == 200;
    }));
    constexpr int SHIFT = 50, COMMA = 59, Q = 24;
    key(QString(QChar(0x10)), true, SHIFT, 0xFFE1);
    key("<", true, COMMA, '<');
    key(QString(QChar(0x10)), false, SHIFT, 0xFFE1);
    key(",", false, COMMA, ',');
    key("a", true);
    key("a", false);
    key("q", true, Q, 'q');
    const auto received = sent(2);
    EXPECT_EQ(coded_keys(received), (std::vector<CodedKey>{{0xFFE1, 0x2A, true},
                                                           {'<', 0x33, true},
                                                           {0xFFE1, 0x2A, false},
                                                           {'<', 0x33, false},
                                                           {'q', 0x10, true},
                                                           {'q', 0x10, false}}));
    EXPECT_EQ(keys(received), (std::vector<Key>{{'a', true}, {'a', false}}));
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
    // Closing the tab lets go of y.
    const auto received = sent(3);
    EXPECT_EQ(keys(received),
              (std::vector<Key>{{0xFFE3, true}, {0xFFE3, false}, {0x79, true}, {0x79, false}}));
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
