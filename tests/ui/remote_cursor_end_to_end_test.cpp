// The remote cursor as the screen of a real X server shows it, drawn by the renderer the program
// chooses there (Qt Quick's software one, as on any display without a GPU) and through OpenGL: its
// transparent pixels show the session's current picture, whether the picture below changes or the
// cursor moves, and where it was before shows the picture too; it is drawn only while the local
// pointer is over the picture, or drags across its edge. The cursor shapes come from the
// servers themselves: TigerVNC's Xvnc and FreeRDP's shadow server, each serving an X display whose
// background changes colour.
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xvnc.h"
#include "quick/painted_image_node.h"
#include "renderer_choice.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

class RemoteCursorOnX : public testing::WithParamInterface<Renderer>,
                        private RendererChoice,
                        public VncEndToEnd {
protected:
    RemoteCursorOnX() : RendererChoice(GetParam()) {}

    void SetUp() override {
        VncEndToEnd::SetUp();
        wire_sessions(store_);
        ui.quick()->resize(1000, 700);
        ui.settle();
        if (GetParam() == Renderer::Chosen)
            ASSERT_TRUE(draws_in_software(ui.quick())) << "on Xvfb the program draws in software";
        else
            ASSERT_EQ(ui.quick()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    // The remote cursor's item of the view in front, while it is shown.
    QQuickItem *cursor(const char *view_loader) {
        QQuickItem *view = loaded(view_loader);
        QQuickItem *pointer = view ? ui.find("pointer", view) : nullptr;
        if (!pointer || !pointer->isVisible()) return nullptr;
        if (auto *loaded_item = pointer->property("item").value<QQuickItem *>()) return loaded_item;
        return pointer;
    }
    // A shape with both pixels that show and pixels that do not.
    static bool has_transparent_and_opaque(const QImage &shape) {
        bool transparent = false, opaque = false;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x) {
                const int alpha = qAlpha(shape.pixel(x, y));
                transparent |= alpha == 0;
                opaque |= alpha == 255;
            }
        return transparent && opaque;
    }

    // The pixels of the window, in `area` (scene coordinates) around the cursor, that the screen
    // shows wrong, as "x,y": where the cursor's shape is transparent or it is not, the remote
    // picture's colour `under`; where the shape is opaque, the shape's own colour. Pixels the shape
    // blends only partly are not judged.
    std::vector<std::string> wrong_pixels(QQuickItem *cursor_item, QRect area, QRgb under) {
        const QImage shape =
            cursor_item->property("image").value<QImage>().convertToFormat(QImage::Format_ARGB32);
        const QPoint corner = cursor_item->mapToScene(QPointF()).toPoint();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage();
        last_shot_ = shot;
        const qreal ratio = qreal(shot.width()) / ui.quick()->width();
        std::vector<std::string> wrong;
        area |= QRect(corner, shape.size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QPoint in_shape = QPoint(x, y) - corner;
                QRgb wanted = under;
                if (shape.rect().contains(in_shape)) {
                    const QRgb own = shape.pixel(in_shape);
                    if (qAlpha(own) == 255)
                        wanted = own;
                    else if (qAlpha(own) != 0)
                        continue;
                }
                if (!near(shot.pixel((QPointF(x, y) * ratio).toPoint()), wanted))
                    wrong.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        return wrong;
    }

    // Moves the local pointer over the view to `at` (scene coordinates), or leaves it where it is
    // there, and waits until the screen shows the cursor there over the remote colour `under`, and
    // that colour where the cursor was before.
    void expect_cursor_over(const char *view_loader, QPoint at, QRgb under, const char *step) {
        QQuickItem *before = cursor(view_loader);
        const QRect was =
            before ? before->mapRectToScene(before->boundingRect()).toAlignedRect().adjusted(-2, -2, 2, 2)
                   : QRect();
        QTest::mouseMove(ui.quick(), at);
        std::vector<std::string> wrong{"no cursor"};
        const bool right = pump_until(
            [&] {
                QQuickItem *item = cursor(view_loader);
                if (!item || !item->mapRectToScene(item->boundingRect()).contains(at)) return false;
                wrong = wrong_pixels(item, was, under);
                return wrong.empty();
            },
            20s);
        EXPECT_TRUE(right) << step << ": " << wrong.size() << " pixels wrong, at "
                           << testing::PrintToString(std::vector<std::string>(
                                  wrong.begin(), wrong.begin() + std::min<size_t>(wrong.size(), 12)));
        // What the screen showed last, where QUINTARIS_SCREENSHOT_DIR asks for it.
        const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
        const char *renderer = GetParam() == Renderer::Chosen ? "chosen" : "opengl";
        if (!dir.isEmpty())
            last_shot_.save(
                QDir(dir).filePath(QStringLiteral("remote-cursor-%1-%2.png").arg(step, renderer)));
    }

    // Moves the X pointer to `at` (window coordinates, outside the window too), as a person moves
    // the mouse, and lets the window take the move.
    void pointer_to(QPoint at) {
        const QPoint screen = ui.quick()->mapToGlobal(at);
        ASSERT_EQ(
            peers::run({"xdotool", "mousemove", std::to_string(screen.x()), std::to_string(screen.y())}), 0);
        ui.settle(50);
    }
    void button(const char *press_or_release) {
        ASSERT_EQ(peers::run({"xdotool", press_or_release, "1"}), 0);
        ui.settle(50);
    }
    // Waits until the remote cursor is drawn with its hot spot at `at`; the window's rectangle it
    // covers then.
    QRect cursor_at(const char *view_loader, QPoint at, const std::string &step) {
        QRect covered;
        EXPECT_TRUE(pump_until(
            [&] {
                QQuickItem *item = cursor(view_loader);
                if (!item) return false;
                covered = item->mapRectToScene(item->boundingRect()).toAlignedRect();
                return covered.contains(at);
            },
            10s))
            << step << ": no remote cursor at " << at.x() << "," << at.y();
        return covered;
    }
    QImage window_shot() {
        return QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage();
    }
    // Waits until no remote cursor is drawn and the part of the view it covered (`was`) shows again
    // what the window showed there without it (`before`).
    void expect_no_cursor(const char *view_loader, QRect was, const QImage &before, const std::string &step) {
        QQuickItem *shown = loaded(view_loader);
        const QRect in_view = was & shown->mapRectToScene(shown->boundingRect()).toAlignedRect();
        int wrong = -1;
        EXPECT_TRUE(pump_until(
            [&] {
                if (cursor(view_loader)) return false;
                const QImage shot = window_shot();
                wrong = 0;
                for (int y = in_view.top(); y <= in_view.bottom(); ++y)
                    for (int x = in_view.left(); x <= in_view.right(); ++x)
                        wrong += !near(shot.pixel(x, y), before.pixel(x, y));
                return wrong == 0;
            },
            10s))
            << step << ": "
            << (wrong < 0 ? "the remote cursor is still drawn"
                          : std::to_string(wrong) + " pixels where it was still show it");
    }

    // The local pointer leaves the picture across each of its edges that the window's other parts
    // or the window's own edge lie beyond, and comes back: the remote cursor goes with it and comes
    // back with it. A button held across the edge keeps it, following the pointer.
    void expect_cursor_only_over_the_picture(const char *view_loader) {
        QQuickItem *shown = loaded(view_loader);
        ASSERT_NE(shown, nullptr);
        const QPoint origin = shown->mapToScene(QPointF()).toPoint();
        const int width = int(shown->width()), middle = origin.y() + int(shown->height()) / 2;
        const QPoint over = origin + QPoint(300, 300);
        struct Crossing {
            const char *beyond;
            QPoint inside, outside;
        };
        const Crossing crossings[] = {
            {"onto the sidebar", {origin.x() + 3, middle}, {origin.x() - 100, middle}},
            {"onto the tab strip", origin + QPoint(60, 3), {origin.x() + 60, origin.y() - 20}},
            {"out of the window", {origin.x() + width - 3, middle}, {ui.quick()->width() + 60, middle}},
        };
        pointer_to(over);
        cursor_at(view_loader, over, "over the picture");
        // The view's edges with the cursor away from them.
        const QImage clear = window_shot();
        for (const Crossing &crossing : crossings) {
            pointer_to(over);
            cursor_at(view_loader, over, "over the picture");
            pointer_to(crossing.inside);
            const QRect at_edge = cursor_at(view_loader, crossing.inside,
                                            std::string("at the edge before moving ") + crossing.beyond);
            pointer_to(crossing.outside);
            expect_no_cursor(view_loader, at_edge, clear, std::string("moved ") + crossing.beyond);
            pointer_to(crossing.inside);
            cursor_at(view_loader, crossing.inside, std::string("back after moving ") + crossing.beyond);
        }
        const QPoint sidebar(origin.x() - 100, middle);
        pointer_to(over);
        cursor_at(view_loader, over, "over the picture");
        button("mousedown");
        pointer_to(sidebar);
        const QRect dragged = cursor_at(view_loader, sidebar, "dragged onto the sidebar");
        button("mouseup");
        expect_no_cursor(view_loader, dragged, clear, "let go on the sidebar");
        pointer_to(over);
        cursor_at(view_loader, over, "back over the picture");
    }

    QImage last_shot_;
};

constexpr QRgb BLUE = 0xff336699, RED = 0xff993322;

TEST_P(RemoteCursorOnX, VncCursorShowsThePictureThroughItsTransparentPixelsAndLeavesWithThePointer) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#336699", "-cursor_name", "X_cursor"}), 0);
    new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
    const int tab = connect_at_view_size();
    ASSERT_GE(tab, 0);
    // The server sends the shape once the pointer has moved.
    const QPoint origin = view()->mapToScene(QPointF()).toPoint();
    for (const QPoint at : {QPoint(190, 190), QPoint(200, 200)}) QTest::mouseMove(ui.quick(), origin + at);
    ASSERT_TRUE(pump_until([&] { return ui.window.get_vnc_pointer_visible(); })) << "no cursor shape came";
    ASSERT_TRUE(has_transparent_and_opaque(ui.window.get_vnc_pointer_image()));

    expect_cursor_over("view_VncSessionView", origin + QPoint(300, 300), BLUE, "vnc-shown");
    ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#993322"}), 0);
    expect_cursor_over("view_VncSessionView", origin + QPoint(300, 300), RED, "vnc-picture-changed");
    expect_cursor_over("view_VncSessionView", origin + QPoint(420, 360), RED, "vnc-moved");
    expect_cursor_only_over_the_picture("view_VncSessionView");
    ui.window.invoke_close_vnc_tab(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

TEST_P(RemoteCursorOnX, RdpPointerShowsThePictureThroughItsTransparentPixelsAndLeavesWithThePointer) {
    peers::RdpShadow::Options options;
    options.colour = "#336699";
    options.ticking_clock = false;
    const peers::RdpShadow server(options);
    const int tab = open_tab(server);
    ASSERT_GT(tab, 0);
    ASSERT_TRUE(connect_through_prompt(tab));
    QQuickItem *shown = loaded("view_RdpSessionView");
    ASSERT_NE(shown, nullptr);
    // The server sends a shape when the served display's cursor changes, but it may read the
    // display's notice of a change only with a later one: the cursor changes until a shape came.
    const QPoint origin = shown->mapToScene(QPointF()).toPoint();
    for (const QPoint at : {QPoint(190, 190), QPoint(200, 200)}) QTest::mouseMove(ui.quick(), origin + at);
    int changes = 0;
    ASSERT_TRUE(pump_until([&] {
        if (ui.window.get_active_pointer_visible()) return true;
        server.run_on_display({"xsetroot", "-cursor_name", ++changes % 2 ? "crosshair" : "X_cursor"});
        ui.settle(250);
        return false;
    })) << "no pointer shape came";
    ASSERT_TRUE(has_transparent_and_opaque(ui.window.get_active_pointer_image()));

    expect_cursor_over("view_RdpSessionView", origin + QPoint(300, 300), BLUE, "rdp-shown");
    ASSERT_TRUE(server.set_background("#993322"));
    expect_cursor_over("view_RdpSessionView", origin + QPoint(300, 300), RED, "rdp-picture-changed");
    expect_cursor_over("view_RdpSessionView", origin + QPoint(420, 360), RED, "rdp-moved");
    expect_cursor_only_over_the_picture("view_RdpSessionView");
    close_and_wait(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

// A transparent pixel keeps the colour the server gave it (alpha 0, white here): it shows nothing.
TEST_P(RemoteCursorOnX, ATransparentPixelsOwnColourDoesNotShow) {
    constexpr QRgb GREEN = 0xff208040;
    QImage desktop(640, 480, QImage::Format_RGB32);
    desktop.fill(GREEN);
    QImage shape(16, 16, QImage::Format_RGBA8888);
    shape.fill(QColor(255, 255, 255, 0));
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 10; ++x) shape.setPixelColor(x, y, Qt::black);
    ui.window.set_active_connection_tab(2000000);
    ui.window.set_active_vnc_frame(desktop);
    ui.window.set_vnc_pointer_image(shape);
    ui.window.set_vnc_pointer_hotspot_x(8);
    ui.window.set_vnc_pointer_hotspot_y(8);
    ui.window.set_vnc_pointer_visible(true);
    ASSERT_TRUE(pump_until([&] { return view() != nullptr; }));
    const QPoint origin = view()->mapToScene(QPointF()).toPoint();
    for (const QPoint at : {QPoint(190, 190), QPoint(200, 200)}) QTest::mouseMove(ui.quick(), origin + at);
    expect_cursor_over("view_VncSessionView", origin + QPoint(300, 300), GREEN, "coloured-transparent");
}

INSTANTIATE_TEST_SUITE_P(Renderers, RemoteCursorOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

}  // namespace
