// The tab strip as the screen of a real X server shows it, drawn by the renderer the program
// chooses there (Qt Quick's software one, as on any display without a GPU) and through OpenGL: with
// more tabs open than fit, the tabs scrolled out of the strip show nothing of themselves beside it,
// before and after the window is made smaller and back, and a tab scrolled back in shows its marks.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <string>
#include <vector>

#include "renderer_choice.h"
#include "ui_harness.h"

namespace {

constexpr int WIDTH = 1200, NARROW = 900, HEIGHT = 760;
constexpr int FIRST_TAB = 1000000, TABS = 12;

class TabStripOnX : public testing::WithParamInterface<Renderer>,
                    private RendererChoice,
                    public testing::Test {
protected:
    TabStripOnX() : RendererChoice(GetParam()) {}

    void SetUp() override {
        if (GetParam() == Renderer::Chosen)
            ASSERT_EQ(ui.quick()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software)
                << "on Xvfb the program draws in software";
        else
            ASSERT_EQ(ui.quick()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        ASSERT_TRUE(resized_to(WIDTH));
    }

    // Opens `count` SSH tabs and shows the one with this id, as the SSH controller does.
    void open_tabs(int count, int shown) {
        std::vector<ConnectionTab> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({FIRST_TAB + i, QString("shell %1").arg(i + 1), "connected"});
        ui.window.set_ssh_tabs(rows);
        ui.window.set_active_connection_tab(shown);
        ASSERT_TRUE(ui.pump_until([&] { return shown_tab_on_bar(); }))
            << "the shown tab is scrolled onto the bar";
    }

    QQuickItem *strips() const { return ui.find("strips"); }
    QQuickItem *row_of(int id) const {
        for (QQuickItem *tab : ui.find_all("ssh-tab"))
            if (tab->parentItem()->property("tab_id").toInt() == id) return tab->parentItem();
        return nullptr;
    }
    bool shown_tab_on_bar() const {
        QQuickItem *row = row_of(ui.window.get_active_connection_tab());
        if (!row || strips()->width() <= 0) return false;
        const QRectF shown = row->mapRectToItem(strips(), row->boundingRect());
        return shown.left() >= -0.5 && shown.right() <= strips()->width() + 0.5;
    }

    // The window made `width` wide, as a person drags its edge, and laid out for it.
    bool resized_to(int width) {
        ui.quick()->resize(width, HEIGHT);
        return ui.pump_until([&] {
            return ui.quick()->width() == width && ui.item("tab_bar")->width() == width - 256 &&
                   shown_tab_on_bar_or_none();
        });
    }
    bool shown_tab_on_bar_or_none() const {
        return ui.window.get_active_connection_tab() == -1 || shown_tab_on_bar();
    }
    void resize_smaller_and_back() {
        ASSERT_TRUE(resized_to(NARROW));
        ASSERT_TRUE(resized_to(WIDTH));
    }

    // What the X server shows of the window once its next frame has reached it.
    QImage screen() {
        QSignalSpy swapped(ui.quick(), &QQuickWindow::frameSwapped);
        ui.quick()->update();
        EXPECT_TRUE(swapped.wait(10000)) << "no frame was drawn";
        return QGuiApplication::primaryScreen()
            ->grabWindow(ui.quick()->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QRect on_screen(QQuickItem *item) const {
        return item->mapRectToScene(item->boundingRect()).toAlignedRect();
    }
    // The parts of the window around the strip that a tab's marks never reach: the sidebar's
    // header, the tab bar from its left end to the strip (the sidebar button and the Inspector tab)
    // and the buttons at its right end.
    std::vector<std::pair<const char *, QRect>> beside_strip() const {
        const QRect bar = on_screen(ui.item("tab_bar"));
        const QRect strip = on_screen(strips());
        return {{"sidebar header", on_screen(ui.item("sidebar_header"))},
                {"sidebar button and Inspector tab",
                 QRect(bar.left(), bar.top(), strip.left() - bar.left(), bar.height())},
                {"help button", on_screen(ui.item("help_button"))},
                {"appearance button", on_screen(ui.item("appearance_toggle"))}};
    }
    std::vector<QImage> beside_strip_on(const QImage &shot) const {
        std::vector<QImage> parts;
        for (const auto &[name, area] : beside_strip()) parts.push_back(shot.copy(area));
        return parts;
    }

    void expect_as_with_one_tab(const char *step) {
        const QImage shot = screen();
        const auto areas = beside_strip();
        for (size_t i = 0; i < areas.size(); ++i) {
            const auto &[name, area] = areas[i];
            std::vector<std::string> differing;
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x)
                    if (!near(shot.pixel(area.topLeft() + QPoint(x, y)), with_one_tab_[i].pixel(x, y)))
                        differing.push_back(std::to_string(area.left() + x) + "," +
                                            std::to_string(area.top() + y));
            EXPECT_TRUE(differing.empty())
                << step << ": " << differing.size() << " pixels of the " << name
                << " differ from the window with one tab, at "
                << testing::PrintToString(std::vector<std::string>(
                       differing.begin(), differing.begin() + std::min<size_t>(differing.size(), 8)));
        }
        const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            shot.save(
                QDir(dir).filePath(QStringLiteral("tab-strip-%1-%2.png")
                                       .arg(step, GetParam() == Renderer::Chosen ? "chosen" : "opengl")));
    }

    // Pixels in `area` of the screen unlike its top left corner, where a mark's box is empty.
    static int inked(const QImage &shot, const QRect &area) {
        const QRgb background = shot.pixel(area.topLeft());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += shot.pixel(x, y) != background;
        return count;
    }

    UiHarness ui;
    std::vector<QImage> with_one_tab_;
};

TEST_P(TabStripOnX, TabsScrolledOutOfTheStripDrawNothingBesideIt) {
    open_tabs(1, FIRST_TAB);
    resize_smaller_and_back();
    with_one_tab_ = beside_strip_on(screen());

    // The last tab shown: the first ones lie beyond the strip's left end.
    open_tabs(TABS, FIRST_TAB + TABS - 1);
    ASSERT_TRUE(ui.find("more_left")->isVisible()) << "the strip overflows";
    expect_as_with_one_tab("last-shown");
    resize_smaller_and_back();
    expect_as_with_one_tab("last-shown-resized");
    resize_smaller_and_back();
    expect_as_with_one_tab("last-shown-resized-twice");

    // The first tab shown: the last ones lie beyond the strip's right end.
    ui.window.set_active_connection_tab(FIRST_TAB);
    ASSERT_TRUE(ui.pump_until([&] { return shown_tab_on_bar() && !ui.find("more_left")->isVisible(); }));
    expect_as_with_one_tab("first-shown");
    resize_smaller_and_back();
    expect_as_with_one_tab("first-shown-resized");

    // Scrolled back onto the bar, the first tab shows its icon and its close mark.
    const QImage shot = screen();
    QQuickItem *first = row_of(FIRST_TAB);
    for (const char *mark : {"status_icon", "close_button"})
        EXPECT_GT(inked(shot, on_screen(ui.item(mark, first))), 8) << mark;
}

INSTANTIATE_TEST_SUITE_P(Renderers, TabStripOnX, testing::Values(Renderer::Chosen, Renderer::OpenGL),
                         renderer_name);

}  // namespace
