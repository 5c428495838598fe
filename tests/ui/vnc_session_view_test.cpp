/*
 * Drives the VNC session view inside the complete window and checks both directions: input on the
 * view comes out of the window's callbacks, and values set on the window change what the view
 * shows. A fixture registers recording callbacks, then activates a VNC tab, which loads the view,
 * so that even the first size report is caught. The tests send real Qt events, let the window
 * settle and compare the recorded lists with the state of items found by name. Recordings add up
 * over a test, so they are cleared or counted on from where an earlier step left them. The last
 * tests cover the life of the view and its picture: switching tabs, repainting in place and
 * letting go of the image.
 */
#include "counted_picture.h"
#include "event_count.h"
#include "ui_harness.h"

#include <QImage>
#include <QKeyEvent>

namespace {

// This id and the one after it both bring up the VNC view; -1 stands for no session tab and
// unloads it.
constexpr int FIRST_TAB = 2000000;

// The VNC session view inside the whole window, with a VNC tab in front and the window's
// callbacks recorded.
struct VncView : UiHarness {
    // The callbacks are registered before the tab is activated, because the view reports its first
    // size as it appears and a test expects exactly one such report.
    VncView() {
        window.on_vnc_key_event([this](const QString &text, bool pressed, int x_keycode, int) {
            keys.push_back({text, pressed, x_keycode});
        });
        window.on_vnc_mouse_event(
            [this](double x, double y, double, double, int mask, bool pressed, bool moved) {
                // Moves are only counted, while presses and releases keep their position, cut to
                // whole pixels, with mask and state. Movement therefore never shifts the indexes
                // in buttons.
                if (moved)
                    ++moves;
                else
                    buttons.push_back({int(x), int(y), mask, pressed});
            });
        window.on_vnc_scroll_event(
            [this](double, double, double, double, double, double dy) { scrolls.push_back(dy); });
        window.on_vnc_area_resized([this](double w, double h) { resizes.push_back({w, h}); });
        window.on_vnc_send_cad([this] { ++cad; });
        window.on_vnc_send_super([this] { ++super; });
        window.on_vnc_toggle_view_only([this] { ++view_only_toggles; });
        window.on_close_vnc_tab([this](int tab) { closed.push_back(tab); });
        window.on_toolbar_pin_changed([this](bool pinned) { pin_changes.push_back(pinned); });
        // The pointer rests low over the view, away from the toolbar.
        QTest::mouseMove(quick(), QPoint(quick()->width() - 20, quick()->height() - 20));
        window.set_active_connection_tab(FIRST_TAB);
        settle();
    }
    // The view itself, not its loader.
    QQuickItem *view() const {
        // Returns null when the loader is missing or holds no item, which is how the tests
        // recognise an unloaded view.
        QQuickItem *loader = find("view_VncSessionView");
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }
    QPoint in_window(QQuickItem *item, QPointF at) const { return item->mapToScene(at).toPoint(); }
    // Sends one wheel notch, 120 in Qt's angle units, straight to the window. sendEvent returns
    // after delivery, so scrolls can be read at once.
    void wheel(QPoint at) {
        QWheelEvent event(at, quick()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(quick(), &event);
    }
    // Pins the toolbar and gives it time to appear. Its buttons have to be showing before they are
    // clicked, since a hidden toolbar lets clicks through to the desktop.
    void pin() {
        window.set_toolbar_pinned(true);
        settle(250);
    }

    // A key as the view hands it on: its text, press or release, and its native scan code.
    std::vector<std::tuple<QString, bool, int>> keys;
    // Position, button mask, and true for a press or false for a release.
    std::vector<std::tuple<int, int, int, bool>> buttons;
    std::vector<double> scrolls;
    std::vector<std::pair<double, double>> resizes;
    std::vector<int> closed;
    std::vector<bool> pin_changes;
    int moves = 0, cad = 0, super = 0, view_only_toggles = 0;
};

TEST(VncSessionView, TakesKeysPointerAndWheelAndReportsItsButtonsAsRfbMasks) {
    VncView ui;
    ASSERT_NE(ui.view(), nullptr);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
    ASSERT_EQ(ui.resizes.size(), 1u) << "the first size is reported once";
    EXPECT_EQ(ui.resizes[0], std::make_pair(ui.view()->width(), ui.view()->height()));

    // Each key call gives a press and a release, so two keys make four entries. These events carry
    // no scan code, hence the 0; the hand-built pair further down uses 20.
    ui.key(Qt::Key_A);
    ui.key(Qt::Key_Tab);
    ASSERT_EQ(ui.keys.size(), 4u) << "a new view has the keyboard focus and keeps Tab";
    EXPECT_EQ(ui.keys[0], std::make_tuple(QStringLiteral("a"), true, 0));
    EXPECT_EQ(ui.keys[1], std::make_tuple(QStringLiteral("a"), false, 0));
    // The key's scan code goes along, so that a key let go after Shift (pressed as "_", let go as
    // "-") is known for the same key.
    ui.keys.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Underscore, Qt::ShiftModifier, 20, 0, 0, QStringLiteral("_"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Minus, Qt::NoModifier, 20, 0, 0, QStringLiteral("-"));
    QCoreApplication::sendEvent(ui.quick(), &press);
    QCoreApplication::sendEvent(ui.quick(), &release);
    EXPECT_EQ(ui.keys, (std::vector<std::tuple<QString, bool, int>>{{QStringLiteral("_"), true, 20},
                                                                    {QStringLiteral("-"), false, 20}}));

    QQuickItem *frame = ui.find("frame");
    // The point is mapped from the frame to the window for the click, and the callback must report
    // it as (300, 250) in the frame again.
    const QPoint at = ui.in_window(frame, QPointF(300, 250));
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton, Qt::BackButton})
        QTest::mouseClick(ui.quick(), button, Qt::NoModifier, at);
    ui.settle();
    ASSERT_EQ(ui.buttons.size(), 8u);
    // Left, middle and right are bits 0, 1 and 2 of the RFB button mask. The back button has no
    // bit among them and is still reported, with mask 0.
    const int masks[] = {1, 2, 4, 0};
    for (size_t i = 0; i < 4; ++i) {
        // Entries come in pairs: for the right button, i = 2, the press is entry 4 and the release
        // entry 5, both with mask 4.
        EXPECT_EQ(ui.buttons[2 * i], std::make_tuple(300, 250, masks[i], true)) << i;
        EXPECT_EQ(ui.buttons[2 * i + 1], std::make_tuple(300, 250, masks[i], false)) << i;
    }
    ui.moves = 0;
    QTest::mouseMove(ui.quick(), at + QPoint(10, 10));
    ui.settle();
    EXPECT_EQ(ui.moves, 1);
    ui.wheel(at);
    EXPECT_EQ(ui.scrolls, std::vector<double>{60}) << "one notch is 60 to the controller";
}

TEST(VncSessionView, ViewOnlyConsumesInputButStillFocusesAndShowsTheLocalArrow) {
    VncView ui;
    QImage cursor(8, 8, QImage::Format_ARGB32);
    cursor.fill(Qt::red);
    ui.window.set_vnc_pointer_image(cursor);
    // With the hot spot at (3, 2) and the pointer at (200, 150) in the frame, the picture's top
    // left corner belongs at (197, 148).
    ui.window.set_vnc_pointer_hotspot_x(3);
    ui.window.set_vnc_pointer_hotspot_y(2);
    ui.window.set_vnc_pointer_visible(true);
    ui.settle();
    QQuickItem *frame = ui.find("frame"), *ta = ui.find("ta", ui.view());
    const QPoint at = ui.in_window(frame, QPointF(200, 150));
    QTest::mouseMove(ui.quick(), at);
    ui.settle();
    QQuickItem *pointer = ui.find("pointer");
    ASSERT_TRUE(pointer->isVisible());
    EXPECT_EQ(pointer->mapToItem(frame, QPointF()), QPointF(197, 148)) << "the hot spot sits on the pointer";
    // The local cursor is blank while the remote picture is drawn in its place; otherwise two
    // pointers would show.
    EXPECT_EQ(ta->cursor().shape(), Qt::BlankCursor);

    ui.window.set_vnc_view_only(true);
    ui.settle();
    EXPECT_FALSE(pointer->isVisible());
    EXPECT_EQ(ta->cursor().shape(), Qt::ArrowCursor);
    // Input sent before view-only was switched on is dropped here, so the empty lists below speak
    // for view-only alone.
    ui.keys.clear();
    ui.buttons.clear();
    ui.moves = 0;
    // Focus is first moved to a toolbar button, so finding it in the view afterwards proves that
    // the press brought it there.
    ui.find("btn-pin")->forceActiveFocus();
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(ui.quick(), at + QPoint(20, 0));
    ui.wheel(at);
    ui.settle();
    EXPECT_TRUE(ui.find("fs")->hasActiveFocus()) << "a press focuses the view also when view-only";
    ui.key(Qt::Key_B);
    EXPECT_TRUE(ui.keys.empty());
    EXPECT_TRUE(ui.buttons.empty());
    EXPECT_EQ(ui.moves, 0);
    EXPECT_TRUE(ui.scrolls.empty());
}

TEST(VncSessionView, ToolbarButtonsRaiseTheirCallbacksAndTheExtraKeysFollowViewOnly) {
    VncView ui;
    ui.pin();
    struct Case {
        const char *button;
        // A pointer to the fixture's counter for this button, so one loop can check three
        // different callbacks.
        int VncView::*count;
    };
    for (const Case &c : {Case{"btn-cad", &VncView::cad}, Case{"btn-sup", &VncView::super},
                          Case{"btn-view", &VncView::view_only_toggles}}) {
        ui.click(ui.find(c.button));
        EXPECT_EQ(ui.*c.count, 1) << c.button;
    }
    ui.click(ui.find("btn-disc"));
    // The close callback passes the id of the tab in front.
    EXPECT_EQ(ui.closed, std::vector<int>{FIRST_TAB});
    EXPECT_TRUE(ui.keys.empty()) << "the toolbar takes no keys and sends none";

    QQuickItem *bar = ui.find("bar"), *view_button = ui.find("btn-view"), *pin = ui.find("btn-pin");
    const qreal full = bar->width();
    // The width the bar has to lose: both buttons plus 1 + 3 * 6 = 19. Hidden items must give up
    // their spacing as well as their own width.
    const qreal extra = ui.find("btn-cad")->width() + ui.find("btn-sup")->width() + 1 + 3 * 6;
    ui.window.set_vnc_view_only(true);
    ui.settle();
    EXPECT_FALSE(ui.find("btn-cad")->isVisible());
    EXPECT_FALSE(ui.find("btn-sup")->isVisible());
    EXPECT_NEAR(bar->width(), full - extra, 0.01) << "no gap is left";
    EXPECT_EQ(ui.find("root", view_button)->property("color").value<QColor>(), QColor("#0d9488"));
    EXPECT_LT(view_button->mapToItem(bar, QPointF()).x(), pin->mapToItem(bar, QPointF()).x());

    // The count stays at the 1 from the loop above, so the locked button raised nothing.
    ui.window.set_vnc_view_only_locked(true);
    ui.settle();
    ui.click(view_button);
    EXPECT_EQ(ui.view_only_toggles, 1) << "a policy's view-only cannot be switched off";

    // The bar was pinned through the window's setter, which left no entry in pin_changes; only
    // this click reports a change, to false.
    ui.click(pin);
    EXPECT_FALSE(ui.window.get_toolbar_pinned());
    EXPECT_EQ(ui.pin_changes, std::vector<bool>{false});
}

TEST(VncSessionView, AHiddenToolbarLetsClicksThroughToTheDesktop) {
    VncView ui;
    QQuickItem *cad = ui.find("btn-cad");
    EXPECT_EQ(ui.find("bar")->opacity(), 0.0);
    // The pointer leaves the window first, so that hovering has not revealed the bar before the
    // click lands where the button lies.
    QTest::mouseMove(ui.quick(), QPoint(-5, -5));
    ui.settle(50);
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, ui.centre_of(cad));
    ui.settle();
    EXPECT_EQ(ui.cad, 0);
    // One press and one release.
    EXPECT_EQ(ui.buttons.size(), 2u) << "the press went to the remote desktop";
}

TEST(VncSessionView, BannerRowShowsTheWholeMessageAsPlainTextAndLetsClicksThrough) {
    VncView ui;
    EXPECT_FALSE(ui.find("banner_row")->isVisible());
    ui.window.set_vnc_banner(QStringLiteral("   "));
    ui.settle();
    QQuickItem *row = ui.find("banner_row");
    EXPECT_TRUE(row->isVisible()) << "spaces are a banner too";
    // Measures the row afresh at each call, in the view's coordinates, as its size changes with
    // every message.
    auto placed = [&] { return QRectF(row->mapToItem(ui.view(), QPointF()), row->size()); };
    const qreal w = ui.view()->width(), h = ui.view()->height();
    EXPECT_EQ(placed(), QRectF(16, h - 52, w - 32, 36)) << "one line: 36 high, 16 above the bottom";

    // A message wider than the row wraps, and the row grows to hold all of it.
    const QString reason = QStringLiteral("<b>Server</b> closed the connection: ") +
                           QStringLiteral("the desktop session was ended by its owner ").repeated(6);
    ui.window.set_vnc_banner(reason);
    ui.settle();
    QQuickItem *text = ui.find("banner_text");
    EXPECT_EQ(text->property("text").toString(), reason);
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_FALSE(text->property("truncated").toBool());
    // The row is the text's height plus 20. Its lower edge stays 16 above the bottom, so a longer
    // message makes it grow upwards.
    const qreal grown = text->implicitHeight() + 20;
    EXPECT_EQ(placed(), QRectF(16, h - 16 - grown, w - 32, grown));
    // Scrolling stays off while the whole text fits.
    EXPECT_FALSE(ui.find("banner_scroller")->property("interactive").toBool());
    ui.screenshot("vnc-banner-long.png");

    ui.buttons.clear();
    // With the row letting the pointer through, the click arrives at the desktop as a press and a
    // release.
    ui.click(row);
    EXPECT_EQ(ui.buttons.size(), 2u) << "the row takes no pointer input";

    // Longer than the view can hold: the row stops 16 below the top and its text scrolls.
    ui.window.set_vnc_banner(reason.repeated(40));
    ui.settle();
    // The height is capped at the view's height less 16 at either end, h - 32; from here on the
    // text is scrolled instead of the row growing.
    EXPECT_EQ(placed(), QRectF(16, 16, w - 32, h - 32));
    QQuickItem *scroller = ui.find("banner_scroller");
    EXPECT_TRUE(scroller->property("interactive").toBool());
    EXPECT_GT(scroller->property("contentHeight").toReal(), h);

    ui.window.set_vnc_banner(QString());
    ui.settle();
    EXPECT_FALSE(ui.find("banner_row")->isVisible());
}

TEST(VncSessionView, ConnectingOverlayBlocksPressesAndSpinsWhileConnecting) {
    VncView ui;
    // The toolbar is pinned so that its disconnect button is showing; that the later click on it
    // has no effect is then due to the overlay.
    ui.pin();
    ui.window.set_vnc_is_connecting(true);
    ui.settle(50);
    QQuickItem *overlay = ui.find("connecting_overlay");
    ASSERT_FALSE(overlay->childItems().isEmpty());
    QStringList texts;
    // Gathers the text of every item that has such a property, so the check does not depend on how
    // the overlay is laid out.
    for (QQuickItem *item : overlay->findChildren<QQuickItem *>())
        if (item->property("text").isValid()) texts << item->property("text").toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Connecting VNC\u2026"))) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Negotiating RFB 3.8 session")));

    ui.click(ui.find("frame"));
    ui.click(ui.find("btn-disc"));
    EXPECT_TRUE(ui.buttons.empty());
    EXPECT_TRUE(ui.closed.empty()) << "the toolbar is under the overlay";
    ui.key(Qt::Key_C);
    EXPECT_EQ(ui.keys.size(), 2u) << "keys still reach the view";

    // Two readings 300 ms apart must differ for the spinner to count as running, and the later one
    // must lie between 0 and 8.
    const qreal phase = ui.view()->property("spinner_phase").toReal();
    ui.settle(300);
    const qreal later = ui.view()->property("spinner_phase").toReal();
    EXPECT_NE(phase, later);
    EXPECT_GE(later, 0.0);
    EXPECT_LE(later, 8.0);

    ui.window.set_vnc_is_connecting(false);
    ui.settle(50);
    // The overlay's content exists only while connecting and is removed afterwards, not just
    // hidden.
    EXPECT_TRUE(overlay->childItems().isEmpty());
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

TEST(VncSessionView, ReportsEachSizeChangeAndKeepsItsToolbarAcrossVncTabs) {
    VncView ui;
    QQuickItem *view = ui.view();
    // The pointer stays inside the smaller window.
    QTest::mouseMove(ui.quick(), ui.in_window(view, QPointF(100, view->height() - 100)));
    // Width and height change together but are reported one after the other, making 1 + 2 = 3
    // reports. Only the last is checked, as it must carry both final values.
    ui.quick()->resize(ui.quick()->size() - QSize(40, 30));
    ui.settle();
    ASSERT_EQ(ui.resizes.size(), 3u) << "the first size, then one report per dimension";
    EXPECT_EQ(ui.resizes[2], std::make_pair(view->width(), view->height()));

    // Near the top centre of the view the pointer reveals the toolbar without pinning it, which is
    // the state that has to survive the change of tab.
    QTest::mouseMove(ui.quick(), ui.in_window(view, QPointF(view->width() / 2, 20)));
    ui.settle(250);
    ASSERT_EQ(ui.find("bar")->opacity(), 1.0) << "revealed by the pointer";
    // Focus is taken away from the view so that the change of tab has to give it back.
    ui.find("btn-pin")->forceActiveFocus();
    ui.window.set_active_connection_tab(FIRST_TAB + 1);
    ui.settle();
    EXPECT_EQ(ui.view(), view) << "another VNC tab keeps the view";
    EXPECT_TRUE(ui.find("fs")->hasActiveFocus());
    EXPECT_EQ(ui.find("bar")->opacity(), 1.0) << "and its toolbar state";

    // The pointer goes back to the bottom before the view is unloaded; left near the top it could
    // reveal the new view's toolbar and spoil the last check.
    QTest::mouseMove(ui.quick(), ui.in_window(view, QPointF(view->width() / 2, view->height() - 20)));
    ui.window.set_active_connection_tab(-1);
    ui.settle();
    EXPECT_EQ(ui.view(), nullptr);
    ui.window.set_active_connection_tab(FIRST_TAB);
    ui.settle(250);
    ASSERT_NE(ui.view(), nullptr);
    EXPECT_EQ(ui.find("bar")->opacity(), 0.0) << "a new view starts hidden";
}

// A picture changed in place is shown anew at each frame without the view's items changing: a
// pointer resting on the desktop is not delivered to them again, as it is after a frame in which
// an item changed.
TEST(VncSessionView, APictureChangedInPlaceDoesNotDeliverTheRestingPointerAgain) {
    VncView ui;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(0xff204060);
    ui.window.set_active_vnc_frame(picture);
    ui.settle(50);
    // Counting starts after the first picture has been drawn, so hover events from that frame are
    // left out.
    EventCount hovers(ui.find("ta"), QEvent::HoverMove);
    int frames = 0;
    QObject::connect(ui.quick(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    for (int change = 0; change < 10; ++change) {
        // The changed rectangle is set before the picture it belongs to. It is one pixel and moves
        // one step right each time, from x = 0 to x = 9.
        ui.window.set_active_vnc_frame_damage(QRect(change, 0, 1, 1));
        ui.window.set_active_vnc_frame(picture);
        // Waiting for a frame after each change keeps the ten changes from being merged into fewer
        // frames, which would test less than it seems to.
        const int before = frames;
        ASSERT_TRUE(ui.pump_until([&] { return frames > before; })) << "each change is drawn";
    }
    EXPECT_EQ(hovers.count, 0);
    EXPECT_EQ(ui.moves, 0);
}

// A closed session's picture goes with its view: the view is unloaded as the inspector comes back
// and only then does the window let go of the picture.
TEST(VncSessionView, AClosedSessionsPictureIsLetGoWithItsView) {
    VncView ui;
    // Declared outside the block because it is read after the picture's own variable is gone.
    bool freed = false;
    {
        const QImage picture = CountedPicture::image(QSize(64, 48), freed);
        // The picture is set and drawn several times, so that a reference kept from an earlier
        // repaint would show up as well.
        for (int repaint = 0; repaint < 5; ++repaint) {
            ui.window.set_active_vnc_frame(picture);
            ui.settle();
        }
    }
    // The block has ended the test's own hold on the picture, so it is now kept alive only by the
    // window and its view.
    ASSERT_FALSE(freed);
    // The tab is left and the picture cleared before events run again, so both changes are handled
    // in the same settle.
    ui.window.set_active_connection_tab(-1);
    ui.window.set_active_vnc_frame(QImage());
    ui.settle();
    ASSERT_EQ(ui.view(), nullptr) << "the view is unloaded";
    EXPECT_TRUE(freed) << "the unloaded view still holds the picture";
}

}  // namespace
