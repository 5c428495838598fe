// The window's last device row and column as the screen of a real X server shows them, at scale
// factors that are not whole numbers, through the renderer the program chooses there (Qt Quick's
// software one) and through OpenGL, while the window is given one device size after another, as a
// window manager or a person dragging its edge gives them: they show what the lines just inside
// show (the tab strip, the sidebar, the letterbox), and where the desktop reaches the edge, the
// desktop's own last column or row. A size Qt Quick would not draw whole may be traded for one a
// device pixel or two away.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/x_drawing.h"
#include "peers/xvnc.h"
#include "quick/painted_image_node.h"
#include "renderer_choice.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// The served desktop's colour, and the colour of its last column and last row.
constexpr QRgb BACKGROUND = 0xff102080, EDGE = 0xffff0000;
const QSize DESKTOP(1029, 787);

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The device sizes the window is given at each scale factor, each width and height one after the
// other so that every remainder of the rounding comes, growing and shrinking: taller than the
// desktop (the desktop reaches the right edge), then wider (it reaches the bottom edge).
std::vector<QSize> sizes_at(qreal ratio) {
    std::vector<QSize> tall, wide;
    if (std::abs(ratio - 1.25) < 0.01)
        tall = {{1126, 876}, {1121, 871}, {1124, 874}, {1122, 872}, {1125, 875}, {1123, 873}, {1131, 881}},
        wide = {{1601, 701}, {1602, 702}, {1603, 703}, {1604, 704}, {1605, 705}};
    else if (std::abs(ratio - 1.333) < 0.01)
        tall = {{1205, 1018}, {1202, 1015}, {1204, 1017}, {1203, 1016}, {1199, 1012}, {1198, 1011}},
        wide = {{1601, 701}, {1602, 702}, {1603, 703}, {1604, 704}};
    else if (std::abs(ratio - 1.75) < 0.01)
        tall = {{1591, 1183}, {1588, 1180}, {1590, 1182}, {1589, 1181}, {1593, 1185}, {1592, 1184}},
        wide = {{1801, 901}, {1802, 902}, {1803, 903}, {1804, 904}, {1805, 905}, {1806, 906}};
    tall.insert(tall.end(), wide.begin(), wide.end());
    return tall;
}

class WindowEdgesOnX : public testing::WithParamInterface<Renderer>,
                       private RendererChoice,
                       public VncEndToEnd {
protected:
    WindowEdgesOnX() : RendererChoice(GetParam()) {}

    void SetUp() override {
        VncEndToEnd::SetUp();
        wire_sessions(store_);
        if (GetParam() == Renderer::Chosen)
            ASSERT_TRUE(draws_in_software(ui.quick())) << "on Xvfb the program draws in software";
        else
            ASSERT_EQ(ui.quick()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    QImage shot() { return QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage(); }

    // Gives the window this device size through the X server and waits until the window stands
    // still at a size Qt holds as its own; that size.
    QSize give_size(QSize device) {
        peers::run({"xdotool", "windowsize", std::to_string(ui.quick()->winId()),
                    std::to_string(device.width()), std::to_string(device.height())});
        const qreal ratio = ui.quick()->devicePixelRatio();
        QSize last;
        pump_until(
            [&] {
                ui.settle(150);
                const QSize now = shot().size();
                const bool held = now == last;
                last = now;
                return held && now == QSize(qRound(ui.quick()->width() * ratio),
                                            qRound(ui.quick()->height() * ratio));
            },
            10s);
        return last;
    }

    // The pixels of the window's last device column and row that show something else than they
    // should, as "x,y": where the desktop reaches that edge, its own last column or row (the edge
    // colour more than the desktop's), elsewhere what the line just inside shows.
    std::vector<std::string> wrong_edge_pixels(QQuickItem *frame) {
        const QImage window = shot();
        const qreal ratio = ui.quick()->devicePixelRatio();
        const QRectF shown = frame->mapRectToScene(aspect_fit(QSizeF(DESKTOP), frame->boundingRect()));
        const QRectF desktop(shown.topLeft() * ratio, shown.size() * ratio);
        const int right = window.width() - 1, bottom = window.height() - 1;
        // Pixels the desktop's edge and the letterbox blend are not judged.
        const auto within = [](qreal centre, qreal from, qreal to) {
            return centre > from + 1 && centre < to - 1;
        };
        const auto beside = [](qreal centre, qreal from, qreal to) {
            return centre < from - 1 || centre > to + 1;
        };
        const bool reaches_right = desktop.right() >= window.width() - 0.5;
        const bool reaches_bottom = desktop.bottom() >= window.height() - 0.5;
        std::vector<std::string> wrong;
        const auto judge = [&](int x, int y, QPoint inside, bool on_desktop, bool judged) {
            if (!judged) return;
            const QRgb got = window.pixel(x, y);
            const bool right_colour = on_desktop ? distance(got, EDGE) < distance(got, BACKGROUND)
                                                 : near(got, window.pixel(inside));
            if (!right_colour) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
        };
        for (int y = 0; y < bottom; ++y) {
            const bool on = reaches_right && within(y + 0.5, desktop.top(), desktop.bottom());
            judge(right, y, {right - 1, y}, on,
                  on || !reaches_right || beside(y + 0.5, desktop.top(), desktop.bottom()));
        }
        for (int x = 0; x < right; ++x) {
            const bool on = reaches_bottom && within(x + 0.5, desktop.left(), desktop.right());
            judge(x, bottom, {x, bottom - 1}, on,
                  on || !reaches_bottom || beside(x + 0.5, desktop.left(), desktop.right()));
        }
        return wrong;
    }
};

TEST_P(WindowEdgesOnX, TheLastDeviceRowAndColumnAreDrawnAtEverySizeTheWindowIsGiven) {
    peers::XvncOptions options;
    options.geometry = std::to_string(DESKTOP.width()) + "x" + std::to_string(DESKTOP.height());
    options.accept_desktop_size = false;
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#102080"}), 0);
    peers::fill_rectangle(server.display(), DESKTOP.width() - 1, 0, 1, DESKTOP.height(), EDGE & 0xffffff);
    peers::fill_rectangle(server.display(), 0, DESKTOP.height() - 1, DESKTOP.width(), 1, EDGE & 0xffffff);
    new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
    connect_selected();
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected") && view(); }));
    QQuickItem *frame = ui.find("frame", view());
    ASSERT_NE(frame, nullptr);
    const qreal ratio = ui.quick()->devicePixelRatio();
    const std::vector<QSize> sizes = sizes_at(ratio);
    ASSERT_FALSE(sizes.empty()) << "no sizes for the scale factor " << ratio;
    for (const QSize asked : sizes) {
        const QSize given = give_size(asked);
        EXPECT_LE(std::abs(given.width() - asked.width()) + std::abs(given.height() - asked.height()), 6)
            << "asked " << asked.width() << "x" << asked.height() << ", the window is " << given.width()
            << "x" << given.height();
        std::vector<std::string> wrong;
        EXPECT_TRUE(pump_until([&] { return (wrong = wrong_edge_pixels(frame)).empty(); }, 5s))
            << "at " << given.width() << "x" << given.height() << " (asked " << asked.width() << "x"
            << asked.height() << "): " << wrong.size() << " pixels wrong, first "
            << testing::PrintToString(std::vector<std::string>(
                   wrong.begin(), wrong.begin() + std::min<size_t>(wrong.size(), 8)));
    }
    ui.window.invoke_close_vnc_tab(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowEdgesOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

}  // namespace
