/*
 * Drives the RDP session view inside the whole window with mouse, key, wheel and resize events and
 * checks what comes back through the window's callbacks. The fixture adds recorders to the UI
 * harness: callbacks fill counters and lists, which the tests read, compare with an earlier count
 * or clear between steps. The later tests hand pictures to the window and check when they are
 * released, whether drawing them disturbs the pointer, and which pixels reach the screen under Qt
 * Quick's software renderer. Bindings, timers and drawing run in the event loop, so tests settle
 * or pump before checking their effects.
 */
#include "counted_picture.h"
#include "event_count.h"
#include "ui_harness.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <vector>

namespace {

// The RDP session view inside the whole window, with a tab in front and the window's callbacks
// recorded.
struct RdpView : UiHarness {
    // The recorders are set before the tab comes to the front, so that the view's first reports
    // are caught. They capture this, so the object has to stay where it was built.
    RdpView() {
        window.on_send_cad([this] { ++cad; });
        window.on_close_tab([this](int tab) { closed.push_back(tab); });
        window.on_rdp_resize([this](double w, double h) { resizes.push_back({w, h}); });
        window.on_rdp_key_event([this](const QString &text, bool pressed, int, int) {
            keys.push_back({text, pressed});
        });
        window.on_rdp_focus_lost([this] { ++focus_lost; });
        // Moves are counted, while presses and releases are kept in order with their coordinates
        // cut to whole numbers. One click therefore adds two entries to clicks.
        window.on_rdp_mouse_event(
            [this](double x, double y, double, double, int button, bool pressed, bool move) {
                if (move)
                    ++moves;
                else
                    clicks.push_back({int(x), int(y), button, pressed});
            });
        window.on_rdp_scroll_event([this](double, double, double, double, double, double) { ++scrolls; });
        window.on_toolbar_pin_changed([this](bool pinned) { pin_changes.push_back(pinned); });
        // The pointer rests low over the view, away from the toolbar.
        QTest::mouseMove(quick(), QPoint(quick()->width() - 20, quick()->height() - 20));
        // Bringing a tab to the front shows the session view. The disconnect button is expected to
        // hand this same id, 3, to the close callback.
        window.set_active_connection_tab(3);
        settle();
    }
    QQuickItem *view() const { return find("view_RdpSessionView"); }
    QQuickItem *bar() const { return find("bar"); }
    // Maps the item's own origin into the view, so that items with different parents can be
    // compared.
    qreal x_in_view(QQuickItem *item) const { return item->mapToItem(view(), QPointF()).x(); }

    int cad = 0;
    int moves = 0;
    int scrolls = 0;
    std::vector<bool> pin_changes;
    int focus_lost = 0;
    std::vector<int> closed;
    std::vector<std::pair<double, double>> resizes;
    std::vector<std::pair<QString, bool>> keys;
    // Each entry is x, y, button and pressed; the tests read the button with get<2> and the press
    // with get<3>.
    std::vector<std::tuple<int, int, int, bool>> clicks;
};

TEST(RdpSessionView, LoadsCleanlyAndShowsTheOverlayOnlyWhileConnecting) {
    RdpView ui;
    ASSERT_NE(ui.find("view_RdpSessionView"), nullptr);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
    // One key gives a press and a release, so two entries here and four after the second key
    // below.
    ui.key(Qt::Key_B);
    EXPECT_EQ(ui.keys.size(), 2u) << "a new view has the keyboard focus";
    ui.window.set_is_connecting(true);
    ui.settle(50);
    QQuickItem *overlay = ui.find("connecting_overlay");
    ASSERT_NE(overlay, nullptr);
    // The overlay item itself stays in place; its children exist while connecting and are gone
    // afterwards, so they are what both checks look at.
    EXPECT_FALSE(overlay->childItems().isEmpty());
    EXPECT_FALSE(ui.find("grip")->isVisible());

    // The overlay keeps presses and moves from the desktop; wheel and keys still go through.
    ui.moves = 0;
    ui.click(ui.find("frame"));
    QTest::mouseMove(ui.quick(), ui.centre_of(ui.view()) + QPoint(30, 30));
    ui.settle(100);
    EXPECT_TRUE(ui.clicks.empty());
    EXPECT_EQ(ui.moves, 0);
    // An angle delta of 120 is one notch of an ordinary wheel. sendEvent delivers it before
    // returning, so the count can be checked straight away.
    QWheelEvent wheel(ui.centre_of(ui.view()), ui.quick()->mapToGlobal(ui.centre_of(ui.view())), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ui.quick(), &wheel);
    EXPECT_EQ(ui.scrolls, 1);
    ui.key(Qt::Key_C);
    EXPECT_EQ(ui.keys.size(), 4u);

    ui.window.set_is_connecting(false);
    ui.settle(50);
    EXPECT_TRUE(overlay->childItems().isEmpty());
    EXPECT_TRUE(ui.find("grip")->isVisible());
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

TEST(RdpSessionView, ToolbarButtonsResizePollKeysAndClicks) {
    RdpView ui;
    ui.window.set_toolbar_pinned(true);
    ui.settle();
    ui.click(ui.find("btn-cad"));
    ui.click(ui.find("btn-disc"));
    EXPECT_EQ(ui.cad, 1);
    EXPECT_EQ(ui.closed, std::vector<int>{3});

    // Leaves time for the view to report its size. The count is then taken and compared after
    // another 600 ms, in which nothing changes.
    ui.settle(700);
    ASSERT_FALSE(ui.resizes.empty());
    QQuickItem *view = ui.find("view_RdpSessionView");
    EXPECT_DOUBLE_EQ(ui.resizes.back().first, view->width());
    const size_t reported = ui.resizes.size();
    ui.settle(600);
    EXPECT_EQ(ui.resizes.size(), reported) << "an unchanged size is reported once";

    ui.key(Qt::Key_Up);
    ui.key(Qt::Key_A);
    ASSERT_GE(ui.keys.size(), 4u);
    // An arrow key has no text of its own, so it is reported as the private-use character U+F700,
    // on the press and on the release alike. The letter follows at index 2.
    EXPECT_EQ(ui.keys[0], std::make_pair(QString(QChar(0xF700)), true));
    EXPECT_EQ(ui.keys[1], std::make_pair(QString(QChar(0xF700)), false));
    EXPECT_EQ(ui.keys[2], std::make_pair(QStringLiteral("a"), true));

    ui.click(ui.find("frame"));
    ASSERT_EQ(ui.clicks.size(), 2u);
    EXPECT_EQ(std::get<2>(ui.clicks[0]), 1);
    EXPECT_TRUE(std::get<3>(ui.clicks[0]));
    EXPECT_FALSE(std::get<3>(ui.clicks[1]));
}

TEST(RdpSessionView, AWindowBeingResizedReportsItsSizesAsItGoesAndEndsWithTheLast) {
    RdpView ui;
    ui.settle(300);
    // Drops the reports made while the view opened, so that the counts below belong to the
    // resizing alone.
    ui.resizes.clear();
    // A new size every 20 ms for a second, as dragging the window's edge gives them.
    QElapsedTimer clock;
    clock.start();
    const QSize start = ui.quick()->size();
    for (int i = 1; i <= 50; ++i) {
        // Sizes are taken from the starting size and not from the last one: step 50 ends 200 px
        // narrower and 100 px lower. The wait measures against one running clock, so a slow step
        // is made up by the next ones and the whole still takes about a second.
        ui.quick()->resize(start - QSize(4 * i, 2 * i));
        while (clock.elapsed() < 20 * i) ui.settle(5);
    }
    EXPECT_GE(ui.resizes.size(), 3u) << "sizes are reported while the window is resized";
    EXPECT_LT(ui.resizes.size(), 50u) << "not one report per size";
    // The last size may be reported with a delay, so it gets time to arrive before it is compared
    // with the view.
    ui.settle(300);
    QQuickItem *view = ui.view();
    ASSERT_FALSE(ui.resizes.empty());
    EXPECT_EQ(ui.resizes.back(), std::make_pair(double(view->width()), double(view->height())));
}

TEST(RdpSessionView, PinnedToolbarLayoutAndThePinLink) {
    RdpView ui;
    ui.window.set_toolbar_pinned(true);
    // Gives the toolbar time to come to rest, since the opacity and positions below are compared
    // exactly.
    ui.settle(250);
    QQuickItem *bar = ui.bar(), *disc = ui.find("btn-disc"), *cad = ui.find("btn-cad"),
               *pin = ui.find("btn-pin");
    EXPECT_EQ(bar->opacity(), 1.0);
    EXPECT_EQ(bar->y(), 12);
    EXPECT_EQ(bar->height(), 40);
    // The 65 px are what the bar takes up besides its three buttons, whose widths are read from
    // the items.
    EXPECT_EQ(bar->width(), 65 + disc->width() + cad->width() + pin->width());
    EXPECT_EQ(bar->x(), (ui.view()->width() - bar->width()) / 2);
    EXPECT_EQ(pin->width(), 38);
    EXPECT_LT(ui.x_in_view(disc), ui.x_in_view(cad));
    EXPECT_LT(ui.x_in_view(cad), ui.x_in_view(pin));
    // Mapped to the bar, because an item's own y is relative to its direct parent.
    for (QQuickItem *button : {disc, cad, pin}) EXPECT_EQ(button->mapToItem(bar, QPointF()).y(), 6);
    EXPECT_TRUE(pin->property("active").toBool());

    ui.click(pin);
    EXPECT_FALSE(ui.window.get_toolbar_pinned());
    EXPECT_EQ(ui.pin_changes, std::vector<bool>{false}) << "the new value, once";
    EXPECT_FALSE(pin->property("active").toBool());
    // Set from outside this time: the button must follow the property, but the callback count
    // stays at the one change made by the click.
    ui.window.set_toolbar_pinned(true);
    ui.settle();
    EXPECT_TRUE(pin->property("active").toBool());
    EXPECT_EQ(ui.pin_changes.size(), 1u) << "a controller's change raises nothing";
}

TEST(RdpSessionView, HiddenToolbarLetsClicksThroughUntilThePointerComesNear) {
    RdpView ui;
    QQuickItem *bar = ui.bar(), *disc = ui.find("btn-disc");
    EXPECT_EQ(bar->opacity(), 0.0);
    // A press that comes before any hover sample near the top goes to the remote desktop.
    QTest::mouseMove(ui.quick(), QPoint(-5, -5));
    ui.settle(50);
    ui.moves = 0;
    // Aimed at the centre of the still hidden disconnect button: the tab must stay open and both
    // the press and the release must reach the desktop.
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, ui.centre_of(disc));
    ui.settle();
    EXPECT_TRUE(ui.closed.empty());
    ASSERT_EQ(ui.clicks.size(), 2u);
    EXPECT_EQ(std::get<2>(ui.clicks[0]), 1);

    // The click left the pointer near the top, and that alone has to bring the toolbar out. The
    // same button then closes the tab.
    ui.settle(300);
    EXPECT_EQ(bar->opacity(), 1.0) << "the pointer near the top reveals the toolbar";
    EXPECT_EQ(ui.moves, 0) << "moves near the toolbar stay local";
    EXPECT_FALSE(ui.find("grip")->isVisible());
    ui.click(disc);
    EXPECT_EQ(ui.closed, std::vector<int>{3});

    QTest::mouseMove(ui.quick(), ui.centre_of(ui.view()));
    ui.settle(100);
    EXPECT_GT(ui.moves, 0);
    // Looked up by object name among the view's descendants; the assertion below keeps a renamed
    // timer from being dereferenced as null.
    const auto *sampling = ui.view()->findChild<QObject *>("hover_timer");
    ASSERT_NE(sampling, nullptr);
    EXPECT_FALSE(sampling->property("running").toBool()) << "a pointer at rest over the view wakes nothing";
}

TEST(RdpSessionView, DraggingTheGripMovesTheToolbarWithinTheEdges) {
    RdpView ui;
    ui.window.set_toolbar_pinned(true);
    ui.settle(250);
    QQuickItem *bar = ui.bar();
    const qreal centred = bar->x();
    // Finds the grip anew on each call, since an earlier drag has moved it, and goes through a
    // halfway point as a real drag would.
    auto drag_to = [&](int dx) {
        const QPoint start = ui.centre_of(ui.find("bar_grip"));
        QTest::mousePress(ui.quick(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(ui.quick(), start + QPoint(dx / 2, 0));
        QTest::mouseMove(ui.quick(), start + QPoint(dx, 0));
        QTest::mouseRelease(ui.quick(), Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
        ui.settle();
    };
    drag_to(-100);
    EXPECT_EQ(bar->x(), centred - 100);
    // Far more than the room that is left, so the bar has to stop at its margin instead of
    // following the pointer.
    drag_to(-2000);
    EXPECT_EQ(bar->x(), 8) << "stops 8 px from the left edge";
    EXPECT_TRUE(ui.clicks.empty()) << "the grip keeps its presses";
}

TEST(RdpSessionView, LeavingTheWindowCountsAsFocusLoss) {
    RdpView ui;
    ui.quick()->requestActivate();
    ui.settle(50);
    ASSERT_TRUE(ui.quick()->isActive());
    // Taken once the window is active, because showing and activating it may already have raised
    // the callback. What counts is one more after the loss.
    const int before = ui.focus_lost;
    // Another window taking the activation, as Alt+Tab does.
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ui.settle(50);
    ASSERT_FALSE(ui.quick()->isActive());
    EXPECT_EQ(ui.focus_lost, before + 1) << "held keys must be released when the window is left";
}

// A closed session's picture goes with its view: the view is unloaded as the inspector comes back
// and only then does the window let go of the picture.
TEST(RdpSessionView, AClosedSessionsPictureIsLetGoWithItsView) {
    RdpView ui;
    bool freed = false;
    {
        // Shown, then changed in place and shown again, as a session's repaints do.
        const QImage picture = CountedPicture::image(QSize(64, 48), freed);
        for (int repaint = 0; repaint < 5; ++repaint) {
            ui.window.set_active_rdp_frame(picture);
            ui.settle();
        }
    }
    // The test's own reference ended with the block above, so the picture is now kept alive by the
    // window and its view.
    ASSERT_FALSE(freed);
    ui.window.set_active_connection_tab(-1);
    ui.window.set_active_rdp_frame(QImage());
    ui.settle();
    // view() finds the loader, which outlives the session view; its item property becomes null
    // once the view is unloaded.
    ASSERT_EQ(ui.view()->property("item").value<QObject *>(), nullptr) << "the view is unloaded";
    EXPECT_TRUE(freed) << "the unloaded view still holds the picture";
}

// A picture changed in place is shown anew at each frame without the view's items changing: a
// pointer resting on the desktop is not delivered to them again (nor sent to the session as a
// move), as it is after a frame in which an item changed.
TEST(RdpSessionView, APictureChangedInPlaceDoesNotDeliverTheRestingPointerAgain) {
    RdpView ui;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(0xff204060);
    ui.window.set_active_rdp_frame(picture);
    ui.settle(50);
    // Starts counting after the first picture has settled, so that hover events from opening the
    // view are left out.
    EventCount hovers(ui.find("ta"), QEvent::HoverMove);
    const int moves = ui.moves;
    int frames = 0;
    QObject::connect(ui.quick(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    for (int change = 0; change < 10; ++change) {
        // The damaged rectangle is named first and the picture set after it. The rectangle moves
        // one pixel to the right each time, while the picture keeps the same buffer.
        ui.window.set_active_rdp_frame_damage(QRect(change, 0, 1, 1));
        ui.window.set_active_rdp_frame(picture);
        const int before = frames;
        // Waiting for a frame after each change keeps the ten changes from being merged into fewer
        // frames.
        ASSERT_TRUE(ui.pump_until([&] { return frames > before; })) << "each change is drawn";
    }
    EXPECT_EQ(hovers.count, 0);
    EXPECT_EQ(ui.moves, moves);
}

// A picture over memory the test owns, so that its pixels can change while the QImage and its
// address stay the same. The QImage does not own or copy the pixels, so this object must outlive
// every image that shares them, and the vector must not be resized.
struct HeldPicture {
    HeldPicture(QSize size, QRgb colour)
        : pixels(size_t(size.width()) * size.height(), colour),
          image(reinterpret_cast<const uchar *>(pixels.data()), size.width(), size.height(), size.width() * 4,
                QImage::Format_RGB32) {}
    // Writes to the vector directly, since painting through the QImage would detach it to a copy.
    // QRect's bottom() is inclusive: 200, 200, 400 x 150 fills rows 200 to 349 and columns 200 to
    // 599. The rectangle is not clipped and has to lie inside the picture.
    void fill(const QRect &rect, QRgb colour) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(&pixels[size_t(y) * image.width() + rect.x()], rect.width(), colour);
    }
    // Declared before the image, because members are initialised in this order and the image takes
    // the address of these pixels.
    std::vector<QRgb> pixels;
    QImage image;
};

// What the window shows, read back from its backing store as the platform holds it (Qt Quick's
// software renderer repaints only what it was told changed), at points of the frame item.
struct ShownFrame {
    RdpView &ui;
    QQuickItem *frame = ui.find("frame");
    QImage shot;
    void take() { shot = QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage(); }
    QRgb at(int x, int y) const {
        // The grab is in device pixels, hence the scaling by its pixel ratio. The mask removes the
        // alpha byte, so that the result compares with plain 0xRRGGBB values.
        return shot.pixel(frame->mapToScene(QPointF(x, y)).toPoint() * shot.devicePixelRatio()) & 0xffffff;
    }
    // Takes a new grab at each try and leaves the matching one in shot, so that later calls of
    // at() read the same moment.
    bool shows(int x, int y, QRgb colour) {
        return ui.pump_until([&] {
            take();
            return at(x, y) == colour;
        });
    }
};

TEST(RdpFramePaint, ARepaintShowsWhatChangedInPlaceAndANewPictureWhole) {
    // The graphics API has to be chosen before the window is created. The inner block destroys the
    // window before the old choice is put back.
    const auto previous_api = QQuickWindow::graphicsApi();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    {
        RdpView ui;
        ShownFrame shown{ui};
        ASSERT_NE(shown.frame, nullptr);
        // The desktop at the view's own size, so that it is painted in tiles.
        const QSize size = shown.frame->size().toSize();
        // The rectangle and the points tested around it reach x = 600 and y = 350, so the frame
        // has to be larger than that.
        ASSERT_GT(size.width(), 600);
        ASSERT_GT(size.height(), 400);
        constexpr QRgb BLUE = 0x2040c0, RED = 0xc02010, GREEN = 0x20a040;
        HeldPicture picture(size, BLUE);
        ui.window.set_active_rdp_frame(picture.image);
        ASSERT_TRUE(shown.shows(size.width() - 1, size.height() - 1, BLUE));

        // Across tile edges, changed in place and named.
        const QRect changed(200, 200, 400, 150);
        picture.fill(changed, RED);
        ui.window.set_active_rdp_frame_damage(changed);
        // The same image over the same pixels, so the damage named just before is what tells the
        // view which part to paint again.
        ui.window.set_active_rdp_frame(picture.image);
        ASSERT_TRUE(shown.shows(changed.left(), changed.top(), RED));
        // The last pixels inside: right() is 200 + 400 - 1 = 599 and bottom() is 349.
        for (const QPoint &inside : {changed.bottomRight(), changed.center(), QPoint(changed.right(), 200)})
            EXPECT_EQ(shown.at(inside.x(), inside.y()), RED) << inside.x() << "," << inside.y();
        // The first three points lie one pixel beyond the left, right and bottom edges, so a
        // repaint with wrong bounds would show up here.
        for (const QPoint &outside : {QPoint(199, 200), QPoint(600, 349), QPoint(400, 350), QPoint(0, 0)})
            EXPECT_EQ(shown.at(outside.x(), outside.y()), BLUE) << outside.x() << "," << outside.y();

        // Other pixels are shown whole, whatever the damage still names.
        HeldPicture other(size, GREEN);
        ui.window.set_active_rdp_frame(other.image);
        ASSERT_TRUE(shown.shows(size.width() - 1, size.height() - 1, GREEN));
        EXPECT_EQ(shown.at(0, 0), GREEN);
        EXPECT_EQ(shown.at(changed.center().x(), changed.center().y()), GREEN);

        // Scaled to fit, it is painted as one piece: all of it again after a change of size.
        HeldPicture larger(size * 2, RED);
        // Names a small corner on purpose: the check near the opposite corner passes if the whole
        // picture was painted.
        ui.window.set_active_rdp_frame_damage(QRect(0, 0, 10, 10));
        ui.window.set_active_rdp_frame(larger.image);
        ASSERT_TRUE(shown.shows(size.width() - 2, size.height() - 2, RED));
        EXPECT_EQ(shown.at(1, 1), RED);
        // The held pictures are destroyed before ui, which was declared first, so the window must
        // let go of their pixels while they still exist.
        ui.window.set_active_rdp_frame(QImage());
        ui.settle();
    }
    // The setting holds for the whole process, so it is put back for the tests that run
    // afterwards.
    QQuickWindow::setGraphicsApi(previous_api);
}

}  // namespace
