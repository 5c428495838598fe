// A session's picture as the screen of a real X server shows it at scales that are not whole
// numbers, drawn by the renderer the program chooses there (Qt Quick's software one, as on any
// display without a GPU) and through OpenGL, while parts of the served screen change: each pixel of
// the shown desktop has what the served screen has around the point it shows, so a change is shown
// in whole, with no seam across it and no edge of it left as it was.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peers/rdp_shadow.h"
#include "peers/x_drawing.h"
#include "peers/xvnc.h"
#include "quick/painted_image_node.h"
#include "renderer_choice.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// The served screen's background, a colour painted over a part of it, and the colour then painted
// over that part: each channel of the first lies outside the span of the other two, so a pixel left
// as it was shows.
constexpr uint32_t BACKGROUND = 0x102080, FIRST = 0xe03020, SECOND = 0x30c040;

// What the renderers' rounding of the blend and of where a pixel falls may make of a colour channel.
constexpr int SLACK = 24;

// A part of the served screen that changes.
struct Change {
    int x, y, width, height;
    uint32_t rgb;
};

class PictureOnX : public testing::WithParamInterface<Renderer>, private RendererChoice, public VncEndToEnd {
protected:
    PictureOnX() : RendererChoice(GetParam()) {}

    void SetUp() override {
        VncEndToEnd::SetUp();
        wire_sessions(store_);
        // Small enough for the private X screen at the scale factor 1.5 too.
        ui.quick()->resize(820, 520);
        ui.settle();
        if (GetParam() == Renderer::Chosen)
            ASSERT_TRUE(draws_in_software(ui.quick())) << "on Xvfb the program draws in software";
        else
            ASSERT_EQ(ui.quick()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    // The window's pixels that show the desktop of `size` in `frame` (the served screen `served`,
    // packed RGB rows) with another colour than the served pixels blend to where they fall, give
    // or take the renderers' rounding: as "x,y" in the window, at most a dozen, after their count.
    std::vector<std::string> wrong_pixels(QQuickItem *frame, QSize size, const std::vector<uint8_t> &served) {
        if (served.size() != size_t(size.width()) * size.height() * 3) return {"the served screen's size"};
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage();
        const qreal ratio = qreal(shot.width()) / ui.quick()->width();
        const QRectF shown = frame->mapRectToScene(aspect_fit(QSizeF(size), frame->boundingRect()));
        const qreal scale = shown.width() / size.width();
        // The pixels whose centres lie within the picture, those at its edges too: each shows the
        // picture alone, whatever was drawn there before. (A centre on the edge may go either way.)
        const QRectF covered(shown.topLeft() * ratio, shown.size() * ratio);
        const auto after = [](qreal edge) { return int(std::floor(edge - 0.5)) + 1; };
        const auto before = [](qreal edge) { return int(std::ceil(edge - 0.5)) - 1; };
        const QRect device = QRect(QPoint(after(covered.left()), after(covered.top())),
                                   QPoint(before(covered.right()), before(covered.bottom()))) &
                             shot.rect();
        // The toolbar's grip is drawn over the desktop's top edge.
        QQuickItem *grip = ui.find("grip");
        const QRectF over = grip && grip->isVisible() ? grip->mapRectToScene(grip->boundingRect()) : QRectF();
        const QRectF grip_pixels(over.topLeft() * ratio, over.size() * ratio);
        const auto value = [&](int column, int row, int channel) {
            column = std::clamp(column, 0, size.width() - 1);
            row = std::clamp(row, 0, size.height() - 1);
            return double(served[(size_t(row) * size.width() + column) * 3 + channel]);
        };
        std::vector<std::string> wrong;
        size_t count = 0;
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x) {
                if (grip_pixels.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5))) continue;
                // Bilinear blending of the four served pixels around where this one's centre falls.
                const QPointF at =
                    ((QPointF(x + 0.5, y + 0.5) / ratio) - shown.topLeft()) / scale - QPointF(0.5, 0.5);
                const int column = int(std::floor(at.x())), row = int(std::floor(at.y()));
                const double across = at.x() - column, down = at.y() - row;
                const QRgb got = shot.pixel(x, y);
                const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
                bool near_enough = true;
                for (int c = 0; c < 3; ++c) {
                    const double top =
                        value(column, row, c) * (1 - across) + value(column + 1, row, c) * across;
                    const double bottom =
                        value(column, row + 1, c) * (1 - across) + value(column + 1, row + 1, c) * across;
                    near_enough &= std::abs(channels[c] - (top * (1 - down) + bottom * down)) <= SLACK;
                }
                if (!near_enough && ++count <= 12)
                    wrong.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        if (count) wrong.insert(wrong.begin(), std::to_string(count) + " pixels");
        return wrong;
    }

    // Changes each part of the served screen of `display` in turn, and waits each time until the
    // window shows the whole served screen.
    void expect_each_change_shown(const std::string &display, QQuickItem *frame, QSize size,
                                  const std::vector<Change> &changes, const char *what) {
        std::vector<std::string> wrong;
        EXPECT_TRUE(pump_until(
            [&] { return (wrong = wrong_pixels(frame, size, peers::screen_rgb(display))).empty(); }, 20s))
            << what << ", first shown: " << testing::PrintToString(wrong);
        for (const Change &change : changes) {
            peers::fill_rectangle(display, change.x, change.y, change.width, change.height, change.rgb);
            EXPECT_TRUE(pump_until(
                [&] { return (wrong = wrong_pixels(frame, size, peers::screen_rgb(display))).empty(); }, 20s))
                << what << ", after " << change.width << "x" << change.height << " at " << change.x << ","
                << change.y << ": " << testing::PrintToString(wrong);
        }
    }
};

// Small parts, one pixel wide ones and those at the desktop's edges, each painted twice.
std::vector<Change> changes_within(QSize size) {
    std::vector<Change> out;
    for (const Change &part :
         {Change{101, 77, 37, 23, 0}, Change{size.width() / 2, 0, 1, size.height(), 0},
          Change{size.width() - 29, size.height() - 17, 29, 17, 0}, Change{0, size.height() / 3, 13, 1, 0}})
        for (const uint32_t rgb : {FIRST, SECOND})
            out.push_back({part.x, part.y, part.width, part.height, rgb});
    return out;
}

// A served desktop larger than the view (shown smaller) and one smaller (shown larger).
TEST_P(PictureOnX, VncChangesAreShownInWholeAtScalesThatAreNotWholeNumbers) {
    for (const QSize size : {QSize(1029, 787), QSize(401, 299)}) {
        peers::XvncOptions options;
        options.geometry = std::to_string(size.width()) + "x" + std::to_string(size.height());
        options.accept_desktop_size = false;
        peers::Xvnc server(options);
        ASSERT_TRUE(server.failure().empty()) << server.failure();
        ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#102080"}), 0);
        new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected") && view(); }));
        QQuickItem *frame = ui.find("frame", view());
        ASSERT_NE(frame, nullptr);
        const qreal scale = aspect_fit(QSizeF(size), frame->boundingRect()).width() / size.width();
        ASSERT_NE(scale, std::round(scale));
        expect_each_change_shown(server.display(), frame, size, changes_within(size),
                                 size.width() > frame->width() ? "shown smaller" : "shown larger");
        ui.window.invoke_close_vnc_tab(tab);
    }
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

// Two tabs of one size, a light desktop and a dark one, shown taller than wide so that the
// picture's left and right edges fall within device pixels: after each switch the edge columns
// show the tab's own desktop, nothing of the other's.
TEST_P(PictureOnX, EachTabShowsItsOwnDesktopToItsEdgesAfterASwitch) {
    const QSize size(601, 787);
    std::vector<std::unique_ptr<peers::Xvnc>> servers;
    std::vector<int> tabs;
    for (const char *colour : {"#f0f0e0", "#102080"}) {
        peers::XvncOptions options;
        options.geometry = std::to_string(size.width()) + "x" + std::to_string(size.height());
        options.accept_desktop_size = false;
        auto &server = *servers.emplace_back(std::make_unique<peers::Xvnc>(options));
        ASSERT_TRUE(server.failure().empty()) << server.failure();
        ASSERT_EQ(server.run_client({"xsetroot", "-solid", colour}), 0);
        new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected") && view(); }));
        tabs.push_back(tab);
    }
    QQuickItem *frame = ui.find("frame", view());
    ASSERT_NE(frame, nullptr);
    const qreal ratio = ui.quick()->effectiveDevicePixelRatio();
    const QRectF shown = frame->mapRectToScene(aspect_fit(QSizeF(size), frame->boundingRect()));
    ASSERT_NE(shown.left() * ratio, std::round(shown.left() * ratio)) << "an edge within a device pixel";
    for (const size_t shown_tab : {0, 1, 0, 1}) {
        ui.window.invoke_switch_vnc_tab(tabs[shown_tab]);
        expect_each_change_shown(servers[shown_tab]->display(), frame, size, {},
                                 shown_tab ? "the dark desktop" : "the light desktop");
    }
    for (const int tab : tabs) ui.window.invoke_close_vnc_tab(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

// The server sends plain bitmaps, which lose nothing, so that every pixel is judged, edges too.
// Through H.264, FreeRDP's shadow server on a busy machine now and then encodes the desktop's last
// two rows in a wrong colour (its encoder given the right pixels), and sends them again only once
// they change.
TEST_P(PictureOnX, RdpChangesAreShownInWholeWhenScaled) {
    peers::RdpShadow::Options options;
    options.colour = "#102080";
    options.ticking_clock = false;
    options.lossless = true;
    const peers::RdpShadow server(options);
    const int tab = open_tab(server);
    ASSERT_GT(tab, 0);
    ASSERT_TRUE(connect_through_prompt(tab));
    QQuickItem *frame = ui.find("frame", loaded("view_RdpSessionView"));
    ASSERT_NE(frame, nullptr);
    const QSize size(options.width, options.height);
    ASSERT_LT(frame->width(), size.width()) << "the desktop is shown smaller";
    expect_each_change_shown(server.display(), frame, size, changes_within(size), "RDP");
    close_and_wait(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Renderers, PictureOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

}  // namespace
