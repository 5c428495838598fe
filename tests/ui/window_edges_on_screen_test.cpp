// The window's last device row and column as the screen of a real X server shows them, at scale
// factors that are not whole numbers, through the renderer the program chooses there (Qt Quick's
// software one) and through OpenGL, while the window is given one device size after another, as a
// window manager or a person dragging its edge gives them: they show what the lines just inside
// show (the tab strip, the sidebar, the letterbox), and where the desktop reaches the edge, the
// desktop's own last column or row. A size Qt Quick would not draw whole may be traded for one a
// device pixel or two away. Then the same under openbox, which holds a maximised window at a size
// Qt Quick does not draw whole: there the desktop's last column or row, laid out past the window's
// last device pixel where Qt rounds the window's length up, may give way to the one before it,
// and the first row, which OpenGL leaves undrawn where its surface is a row short, must show what
// the row below shows.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "managed_display.h"
#include "peers/x_drawing.h"
#include "peers/xvnc.h"
#include "quick/painted_image_node.h"
#include "quick/whole_device_size.h"
#include "renderer_choice.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// The served desktop's colour, and the colour of its last column and last row.
constexpr QRgb BACKGROUND = 0xff102080, EDGE = 0xffff0000;
// Wider than a window the table below makes tall, and than a maximised one: it reaches the right
// edge there; the tall one reaches the bottom edge of a maximised window.
const QSize DESKTOP(1029, 787), TALL_DESKTOP(600, 1000);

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
        return stand_still([&](QSize now) {
            return now == QSize(qRound(ui.quick()->width() * ratio), qRound(ui.quick()->height() * ratio));
        });
    }
    // Waits until the window's device size stays the same and `taken` holds for it; that size.
    QSize stand_still(const std::function<bool(QSize)> &taken) {
        QSize last;
        pump_until(
            [&] {
                ui.settle(150);
                const QSize now = shot().size();
                const bool held = now == last;
                last = now;
                return held && taken(now);
            },
            10s);
        return last;
    }

    // A served desktop of this size in the background colour, with its last column and row in the
    // edge colour.
    static std::unique_ptr<peers::Xvnc> serve(QSize desktop) {
        peers::XvncOptions options;
        options.geometry = std::to_string(desktop.width()) + "x" + std::to_string(desktop.height());
        options.accept_desktop_size = false;
        auto server = std::make_unique<peers::Xvnc>(options);
        if (!server->failure().empty()) return server;
        EXPECT_EQ(server->run_client({"xsetroot", "-solid", "#102080"}), 0);
        peers::fill_rectangle(server->display(), desktop.width() - 1, 0, 1, desktop.height(),
                              EDGE & 0xffffff);
        peers::fill_rectangle(server->display(), 0, desktop.height() - 1, desktop.width(), 1,
                              EDGE & 0xffffff);
        return server;
    }
    // Connects a new tab to the server and waits until it shows the desktop; the tab, or -1.
    int show(const peers::Xvnc &server) {
        new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        if (pump_until([&] { return vnc_status(tab, "connected") && view(); })) return tab;
        ADD_FAILURE() << "the tab did not show the desktop";
        return -1;
    }
    // The window's pixels that `wrong_edge_pixels` finds, once they are none or the time is up.
    ::testing::AssertionResult edges_drawn(QQuickItem *frame, QSize desktop, QSize asked, bool held = false) {
        std::vector<std::string> wrong;
        if (pump_until([&] { return (wrong = wrong_edge_pixels(frame, desktop, held)).empty(); }, 5s))
            return ::testing::AssertionSuccess();
        const QSize window = shot().size();
        return ::testing::AssertionFailure()
               << "at " << window.width() << "x" << window.height() << " (asked " << asked.width() << "x"
               << asked.height() << "): " << wrong.size() << " pixels wrong, first "
               << testing::PrintToString(std::vector<std::string>(
                      wrong.begin(), wrong.begin() + std::min<size_t>(wrong.size(), 8)));
    }

    // The pixels of the window's last device column and row that show something else than they
    // should, as "x,y": where the desktop reaches that edge, its own last column or row (the edge
    // colour more than the desktop's), elsewhere what the line just inside shows. At a `held`
    // size, where Qt lays the window out to up to a device pixel short of its last line or past
    // it, the desktop's edge may also give way to its last column or row but one, or a blend of
    // the two, and where it ends within a device pixel of the window's edge it may show there.
    std::vector<std::string> wrong_edge_pixels(QQuickItem *frame, QSize served, bool held) {
        const QImage window = shot();
        const qreal ratio = ui.quick()->devicePixelRatio();
        const QRectF shown = frame->mapRectToScene(aspect_fit(QSizeF(served), frame->boundingRect()));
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
        const bool nears_right = reaches_right || (held && desktop.right() >= window.width() - 1);
        const bool nears_bottom = reaches_bottom || (held && desktop.bottom() >= window.height() - 1);
        std::vector<std::string> wrong;
        const auto judge = [&](int x, int y, QPoint inside, bool on_desktop, bool near_desktop, bool judged) {
            if (!judged) return;
            const QRgb got = window.pixel(x, y);
            // A blend lies between the two colours, give or take the renderers' rounding.
            constexpr int ROUNDING = 12;
            const bool edge = distance(got, EDGE) < distance(got, BACKGROUND);
            const bool desktop_colour = edge || distance(got, EDGE) + distance(got, BACKGROUND) <=
                                                    distance(EDGE, BACKGROUND) + ROUNDING;
            const bool right_colour =
                on_desktop ? edge || (held && desktop_colour)
                           : near(got, window.pixel(inside)) || (near_desktop && desktop_colour);
            if (!right_colour) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
        };
        for (int y = 0; y < bottom; ++y) {
            const bool along = within(y + 0.5, desktop.top(), desktop.bottom());
            judge(right, y, {right - 1, y}, reaches_right && along, nears_right && along,
                  (nears_right && along) || !nears_right || beside(y + 0.5, desktop.top(), desktop.bottom()));
        }
        for (int x = 0; x < right; ++x) {
            const bool along = within(x + 0.5, desktop.left(), desktop.right());
            judge(
                x, bottom, {x, bottom - 1}, reaches_bottom && along, nears_bottom && along,
                (nears_bottom && along) || !nears_bottom || beside(x + 0.5, desktop.left(), desktop.right()));
        }
        // OpenGL counts rows from the bottom: a surface a row short of a held window leaves its
        // first row undrawn, which must show the scene's first row as the row below does.
        constexpr int SAME = 6;
        for (int x = 0; held && x < window.width(); ++x)
            if (distance(window.pixel(x, 0), window.pixel(x, 1)) > SAME)
                wrong.push_back(std::to_string(x) + ",0");
        return wrong;
    }
};

TEST_P(WindowEdgesOnX, TheLastDeviceRowAndColumnAreDrawnAtEverySizeTheWindowIsGiven) {
    const auto server = serve(DESKTOP);
    ASSERT_TRUE(server->failure().empty()) << server->failure();
    const int tab = show(*server);
    ASSERT_GT(tab, 0);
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
        EXPECT_TRUE(edges_drawn(frame, DESKTOP, asked));
    }
    ui.window.invoke_close_vnc_tab(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowEdgesOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

// The same window under openbox, maximised on a screen whose size makes the size openbox holds it
// at one that Qt Quick does not draw whole: the window cannot trade it for a nearer one.
class HeldWindowEdgesOnX : public ManagedDisplay, public WindowEdgesOnX {};

TEST_P(HeldWindowEdgesOnX, TheLastDeviceRowAndColumnAreDrawnAtTheSizeAMaximisedWindowIsHeldAt) {
    // What the screen showed where the window grows stays in what the window leaves undrawn.
    ASSERT_EQ(peers::run({"xsetroot", "-solid", "#00ff00"}), 0);
    ASSERT_TRUE(manager.maximise(ui.quick()->winId())) << "openbox did not answer";
    const qreal ratio = ui.quick()->devicePixelRatio();
    const QSize held = stand_still([&](QSize now) {
        return QSize(qRound(now.width() / ratio), qRound(now.height() / ratio)) == ui.quick()->size();
    });
    ASSERT_TRUE(ui.quick()->windowStates().testFlag(Qt::WindowMaximized))
        << "the window left the maximised state";
    const bool software = draws_in_software(ui.quick());
    ASSERT_FALSE(drawn_whole(held.width(), ratio, software) && drawn_whole(held.height(), ratio, software))
        << "the screen's size makes a maximised window of " << held.width() << "x" << held.height()
        << ", which Qt Quick draws whole";
    for (const QSize desktop : {DESKTOP, TALL_DESKTOP}) {
        const auto server = serve(desktop);
        ASSERT_TRUE(server->failure().empty()) << server->failure();
        const int tab = show(*server);
        ASSERT_GT(tab, 0);
        EXPECT_TRUE(edges_drawn(ui.find("frame", view()), desktop, held, true));
        EXPECT_EQ(shot().size(), held) << "the window manager holds the window at its size";
        ui.window.invoke_close_vnc_tab(tab);
    }
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Renderers, HeldWindowEdgesOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

}  // namespace
