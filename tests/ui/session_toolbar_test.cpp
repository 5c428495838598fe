/*
 * Builds SessionButton and ConnectingOverlay from short QML snippets and checks their sizes,
 * colours and clicks on the items found inside. Widths that depend on the font are measured, and
 * the fixed paddings are added to them. The overlay gets a constant spinner phase, so its dots
 * have repeatable opacities, and its gradient is checked on pixels of a grabbed picture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui_harness.h"

namespace {

// The search starts below the given button, because every button in the row has an inner item of
// this name.
QColor fill_of(UiHarness &ui, QQuickItem *button) {
    return ui.find("root", button)->property("color").value<QColor>();
}

qreal label_width(UiHarness &ui, QQuickItem *button) { return ui.find("label_cell", button)->width(); }

TEST(SessionButton, AsksForItsPaddedContentWidth) {
    UiHarness ui;
    auto *row = ui.create(R"(
        Row {
            SessionButton { objectName: "pin"; icon: "pin" }
            SessionButton { objectName: "cad"; label: "Ctrl + Alt + Del" }
            SessionButton { objectName: "disc"; icon: "close"; label: "Disconnect" }
            SessionButton { objectName: "none" }
        })");
    auto *cad = ui.find("cad", row), *disc = ui.find("disc", row), *none = ui.find("none", row);
    // Icon only: 12 padding, 14 icon and 12 padding make 38. The button with both parts adds a gap
    // of 6 and its label.
    EXPECT_EQ(ui.find("pin", row)->implicitWidth(), 38);
    ASSERT_GT(label_width(ui, cad), 40);
    EXPECT_EQ(cad->implicitWidth(), 24 + label_width(ui, cad));
    EXPECT_EQ(disc->implicitWidth(), 12 + 14 + 6 + label_width(ui, disc) + 12);
    // Without icon and label the padding goes too, so the button takes no room.
    EXPECT_EQ(none->implicitWidth(), 0);
    EXPECT_EQ(cad->height(), 28);
    EXPECT_FALSE(ui.find("icon_cell", cad)->property("active").toBool());

    // Wider than asked: the content stays centred.
    cad->setWidth(cad->implicitWidth() + 40);
    ui.settle();
    // Of the 40 extra, 20 go to each side: 12 + 20 = 32.
    EXPECT_EQ(ui.find("label_cell", cad)->mapToItem(cad, QPointF()).x(), 32);
}

TEST(SessionButton, LooksFollowActiveDangerAndHoverButNotTheTheme) {
    UiHarness ui;
    auto *row = ui.create(R"(
        Row {
            property int clicks: 0
            property bool allowed: true
            SessionButton { objectName: "neutral"; label: "Ctrl + Alt + Del"; enabled: parent.allowed; onClicked: parent.clicks++ }
            SessionButton { objectName: "danger"; icon: "close"; label: "Disconnect"; danger: true }
            SessionButton { objectName: "active"; icon: "pin"; active: true; danger: true }
        })");
    auto *neutral = ui.find("neutral", row), *danger = ui.find("danger", row),
         *active = ui.find("active", row);
    row->setY(100);
    ui.settle();
    struct Case {
        QQuickItem *button;
        const char *resting, *hovered;
    };
    // Colours are written alpha first. The third button is active and dangerous at once: active
    // wins, and hovering does not change it.
    for (const Case &c : {Case{neutral, "#14ffffff", "#26ffffff"}, Case{danger, "#26ff453a", "#ffff453a"},
                          Case{active, "#ff0a84ff", "#ff0a84ff"}}) {
        const QString name = c.button->objectName();
        EXPECT_EQ(fill_of(ui, c.button), QColor(c.resting)) << name.toStdString();
        ui.hover(c.button);
        EXPECT_EQ(fill_of(ui, c.button), QColor(c.hovered)) << name.toStdString() << " hovered";
        // The theme is switched while the pointer still rests on the button, so the hovered colour
        // is the one compared.
        ui.window.theme()->set_is_dark(!ui.window.theme()->get_is_dark());
        ui.settle();
        EXPECT_EQ(fill_of(ui, c.button), QColor(c.hovered)) << name.toStdString() << " other theme";
    }

    ui.click(neutral);
    EXPECT_EQ(row->property("clicks").toInt(), 1);
    row->setProperty("allowed", false);
    // Takes the pointer off the neutral button first, so the click has to enter it anew while it
    // is disabled.
    ui.hover(danger);
    ui.click(neutral);
    EXPECT_EQ(row->property("clicks").toInt(), 1) << "a disabled button does not click";
    EXPECT_EQ(fill_of(ui, neutral), QColor("#14ffffff")) << "nor does it light up";
    EXPECT_EQ(neutral->opacity(), 1.0);
}

// The overlay on its own, at a fixed spinner phase.
struct Overlay : UiHarness {
    // Member initialisers run after the base class is constructed, so the harness can already
    // create items here.
    QQuickItem *overlay = create("ConnectingOverlay { width: 400; height: 300; spinner_phase: 2.5 }");
};

TEST(ConnectingOverlay, DotsCircleTheTileAndFollowThePhase) {
    Overlay ui;
    const auto dots = ui.find_all("dot", ui.overlay);
    ASSERT_EQ(dots.size(), 8);
    // Dot i has 0.15 + 0.85 × f, where f is (2.5 - i) wrapped into 0 to 8 and divided by 8. Dot 0
    // gives 2.5 / 8 and 0.415625; dot 3 wraps from -0.5 to 7.5 and is the brightest with 0.946875.
    const double opacity[8] = {0.415625, 0.309375, 0.203125, 0.946875,
                               0.840625, 0.734375, 0.628125, 0.521875};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(dots[i]->opacity(), opacity[i], 1e-6) << "dot " << i;
        // The spinner is 76 wide and a dot 7, so 34.5 centres a dot. Dot 0 is at the top and the
        // index runs clockwise: dot 2 lies at x 66.5, y 34.5.
        EXPECT_NEAR(dots[i]->x(), 34.5 + 32 * std::sin(M_PI / 4 * i), 1e-3) << "dot " << i;
        EXPECT_NEAR(dots[i]->y(), 34.5 - 32 * std::cos(M_PI / 4 * i), 1e-3) << "dot " << i;
        EXPECT_EQ(dots[i]->width(), 7);
    }
    QQuickItem *spinner = ui.find("spinner", ui.overlay);
    EXPECT_EQ(spinner->mapToItem(ui.overlay, QPointF()).x(), (400 - 76) / 2);
}

TEST(ConnectingOverlay, TileGradientRunsAt160Degrees) {
    Overlay ui;
    QQuickItem *tile = ui.find("tile", ui.overlay);
    const QImage shot = ui.grab();
    auto at = [&](qreal x, qreal y) { return shot.pixelColor(tile->mapToScene(QPointF(x, y)).toPoint()); };
    // Compares the sum of the three channel differences, which leaves room for rounding in the
    // renderer.
    auto expect_near = [](const QColor &got, const QColor &want, const char *where) {
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                      std::abs(got.blue() - want.blue()),
                  9)
            << where << ": " << got.name().toStdString() << " want " << want.name().toStdString();
    };
    // Along the line (sin 160°, -cos 160°) through the centre, 54 × (sin 160° + |cos 160°|) long.
    expect_near(at(5, 27), QColor(39, 128, 240), "left middle");
    expect_near(at(49, 27), QColor(29, 121, 231), "right middle");
    // The line is about 69.2 long and points mostly downwards. This point is 23 above the centre,
    // 23 × 0.94 = 21.6 back along the line, thus at 0.5 - 0.31 = 0.19 of the gradient; its mirror
    // point below is at 0.81.
    expect_near(at(27, 4), QColor(49, 135, 248), "top middle");
    expect_near(at(27, 50), QColor(19, 114, 223), "bottom middle");
}

}  // namespace
