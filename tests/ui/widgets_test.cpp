/*
 * Checks the app's QML controls in a live window: each test builds its own UiHarness, creates a
 * small QML snippet in it, finds the parts by objectName and then looks at their properties or at
 * grabbed pixels. In the interactive snippets the host item owns the value: the control shows it
 * through a binding and reports user input through a handler, which writes it back to the host. A
 * test can therefore drive a control from either end, by input or by setting the host's property.
 * Steps that start an animation, a theme change or a repaint call settle before the result is
 * read. The pixel helpers at the top work in the grab's device pixels, so logical coordinates are
 * multiplied by the ratio first.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QCursor>

#include <functional>

#include "ui_harness.h"

namespace {

// Reads the colour through the property system, so it works on QML types with no C++ header. A
// property that is missing or holds no colour gives an invalid QColor, which equals none of the
// valid colours the tests compare with.
QColor colour_of(QObject *item, const char *property = "color") {
    return item->property(property).value<QColor>();
}

// Pixels of `area` (in the window's logical pixels) that differ clearly from white, counted in
// the grab's own pixels: `ratio` of them to a logical pixel.
int inked_pixels(const QImage &image, const QRect &area, qreal ratio = 1) {
    // QRect's right and bottom are inclusive, hence the +1 before scaling and the -1 after. With
    // left 4, width 32 and ratio 1.5, right() is 35, so the columns run from floor(6) = 6 to
    // ceil(54) - 1 = 53: 48 pixels for 32 logical ones. Rounding outwards keeps partly covered
    // edge pixels in the count.
    const QRect pixels(QPoint(qFloor(area.left() * ratio), qFloor(area.top() * ratio)),
                       QPoint(qCeil((area.right() + 1) * ratio) - 1, qCeil((area.bottom() + 1) * ratio) - 1));
    // The area is not clipped to the image here, so callers must pass one that lies wholly inside
    // the grab.
    int inked = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160) ++inked;
    return inked;
}

// Grabs hold device pixels; this many of them to a logical pixel of the window.
qreal ratio_of(const QImage &grab, const UiHarness &ui) { return qreal(grab.width()) / ui.quick()->width(); }

// Pixels of `item`'s box whose colour stands clearly apart from `background`, counted in the
// grab's own pixels.
int drawn_pixels(const QImage &grab, qreal ratio, QQuickItem *item, QColor background) {
    // The item's own box is mapped to the scene because its x and y are relative to its parent,
    // while the grab starts at the window's corner.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // toAlignedRect rounds outwards to whole pixels, and the intersection keeps pixelColor within
    // the image. An item lying outside the grab leaves an empty rectangle, so both loops are
    // skipped and the count is 0.
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect() & grab.rect();
    int drawn = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            // The distance is the largest difference in one channel, not the sum of the three. On
            // white, a pixel of (255, 255, 200) is 55 apart and counts, while (230, 230, 230) is
            // only 25 apart and is taken as background, as faint antialiased edges are.
            const int apart =
                std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                          std::abs(c.blue() - background.blue())});
            if (apart > 48) ++drawn;
        }
    return drawn;
}

}  // namespace

// The host around the area counts both outcomes: clicks made by the area, and key presses the area
// did not accept, which Qt Quick hands up to the parent item.
TEST(FocusTouchArea, SpaceAndReturnClickWhileFocusedAndOtherKeysTravelOn) {
    UiHarness ui;
    // Shift and Control are left out of passed_on, so that a modifier's own key press, if it
    // arrives as a separate event, does not spoil the 0 expected for Shift+Return and Ctrl+Space.
    auto *host = ui.create(R"(
        Item {
            width: 100; height: 40
            property int clicks: 0
            property int passed_on: 0
            Keys.onPressed: e => { if (e.key !== Qt.Key_Shift && e.key !== Qt.Key_Control) passed_on++ }
            FocusTouchArea { objectName: "fta"; anchors.fill: parent; onClicked: parent.clicks++ }
        })");
    auto *area = ui.find("fta", host);
    ui.click(area);
    EXPECT_EQ(host->property("clicks").toInt(), 1);
    EXPECT_FALSE(area->property("has_focus").toBool()) << "a click does not take keyboard focus";

    // Each case holds the key, its modifiers, the clicks expected and the presses expected to
    // reach the host.
    const std::tuple<Qt::Key, Qt::KeyboardModifiers, int, int> cases[] = {
        {Qt::Key_Space, Qt::NoModifier, 1, 0},      {Qt::Key_Return, Qt::NoModifier, 1, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 1, 0},  {Qt::Key_Return, Qt::ShiftModifier, 1, 0},
        {Qt::Key_Space, Qt::ControlModifier, 1, 0}, {Qt::Key_A, Qt::NoModifier, 0, 1},
    };
    // The mouse click above left the area without focus, so it has to be given focus here or the
    // keys below would not reach it.
    QMetaObject::invokeMethod(area, "take_focus");
    EXPECT_TRUE(area->property("has_focus").toBool());
    for (auto [key, modifiers, clicks, passed] : cases) {
        // The counters start again at zero for each key, as the mouse click above and the earlier
        // cases have already raised them.
        host->setProperty("clicks", 0);
        host->setProperty("passed_on", 0);
        ui.key(key, modifiers);
        EXPECT_EQ(host->property("clicks").toInt(), clicks) << key;
        EXPECT_EQ(host->property("passed_on").toInt(), passed) << key;
    }
}

TEST(FocusTouchArea, ReportsHover) {
    UiHarness ui;
    auto *host = ui.create(
        "Item { width: 100; height: 40; FocusTouchArea { objectName: 'fta'; anchors.fill: parent } }");
    auto *area = ui.find("fta", host);
    EXPECT_FALSE(area->property("has_hover").toBool());
    ui.hover(area);
    EXPECT_TRUE(area->property("has_hover").toBool());
    // main_area is looked up in the whole window rather than in the host, so hovering it takes the
    // pointer off the area under test.
    ui.hover(ui.find("main_area"));
    EXPECT_FALSE(area->property("has_hover").toBool());
}

TEST(PopupInput, PlaceholderEditsAndFocusRing) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 200; height: 34
            property string value: ""
            PopupInput { objectName: "input"; width: 200; placeholder: "Folder name"; text: parent.value; onEdited: t => parent.value = t }
        })");
    auto *input = ui.find("input", host);
    auto *placeholder = ui.find("placeholder", input);
    auto *pi = ui.find("pi", input);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(colour_of(placeholder), QColor("#707077"));
    // The inner text field is inset by 11 px on both sides: 200 - 2 * 11 = 178.
    EXPECT_EQ(pi->x(), 11);
    EXPECT_EQ(pi->width(), 178);
    // The border is a grouped QML property, so it is first read as an object and then asked for
    // its colour. 0x21000000 is ARGB: black with an alpha of 33 out of 255.
    EXPECT_EQ(input->property("border").value<QObject *>()->property("color").value<QColor>(),
              QColor::fromRgba(0x21000000));

    QMetaObject::invokeMethod(input, "take_focus");
    ui.settle();
    // Both sides are reduced to 8 bits a channel with rgba(), because QColor stores finer steps
    // and an alpha of 0.55 would otherwise have to match beyond what is drawn (0.55 * 255 =
    // 140.25, so 140).
    EXPECT_EQ(input->property("border").value<QObject *>()->property("color").value<QColor>().rgba(),
              QColor::fromRgbF(10 / 255.0, 132 / 255.0, 1, 0.55).rgba());
    ui.type("ab");
    EXPECT_EQ(host->property("value").toString(), "ab");
    EXPECT_FALSE(placeholder->isVisible());
    // Two presses undo the two typed letters one at a time. The placeholder must return once the
    // text is empty, even though the input still has the focus.
    ui.key(Qt::Key_Backspace);
    ui.key(Qt::Key_Backspace);
    EXPECT_EQ(host->property("value").toString(), "");
    EXPECT_TRUE(placeholder->isVisible());

    ui.window.theme()->set_is_dark(true);
    ui.settle();
    EXPECT_EQ(colour_of(placeholder), QColor("#84848b"));
    EXPECT_EQ(colour_of(input), QColor("#161618"));
}

// The secret must reach the owner in clear through onEdited, yet appear neither in what is
// displayed nor anywhere in the accessibility tree.
TEST(Field, PasswordModeMasksAndExposesNoAccessibleValue) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 300; height: 60
            property string value: ""
            property bool secret: true
            Field { objectName: "field"; anchors.fill: parent; label: "Password"; placeholder: "Required"
                    password: parent.secret; text: parent.value; onEdited: t => parent.value = t }
        })");
    auto *field = ui.find("field", host);
    auto *fi = ui.find("fi", field);
    EXPECT_EQ(fi->x(), 11);
    EXPECT_EQ(fi->width(), 278);
    EXPECT_EQ(ui.find("box", field)->height(), 34);
    EXPECT_TRUE(ui.find("placeholder", field)->isVisible());

    QMetaObject::invokeMethod(field, "take_focus");
    ui.type("s3c");
    EXPECT_EQ(host->property("value").toString(), "s3c");
    EXPECT_FALSE(ui.find("placeholder", field)->isVisible());
    // displayText is what the field paints, as opposed to its text: one mask character for each
    // typed one, so the length stays 3.
    const QString shown = fi->property("displayText").toString();
    EXPECT_EQ(shown.size(), 3);
    EXPECT_FALSE(shown.contains("s3c"));

    // Accessibility is switched on by hand, since no assistive tool is running during the test to
    // ask for it.
    QAccessible::setActive(true);
    QStringList exposed;
    bool password_edit = false;
    // The walk calls itself, which a lambda held by auto cannot do by name, hence the
    // std::function. It starts at the window and gathers the name and value of each node below it,
    // so a leak through a parent or a label is found too.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        exposed << node->text(QAccessible::Name) << node->text(QAccessible::Value);
        if (node->role() == QAccessible::EditableText && node->state().passwordEdit) password_edit = true;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(ui.quick()));
    // These two checks prove that the walk really reached the field. Without them an empty tree
    // would satisfy the check that the secret is absent.
    EXPECT_TRUE(password_edit);
    EXPECT_TRUE(exposed.contains("Password"));
    EXPECT_FALSE(exposed.join(" ").contains("s3c"));

    // Leaving password mode changes only the display: the same text becomes readable and the
    // owner's value stays as typed.
    host->setProperty("secret", false);
    ui.settle();
    EXPECT_EQ(fi->property("displayText").toString(), "s3c");
    EXPECT_EQ(host->property("value").toString(), "s3c");
}

TEST(Segmented, ClicksReportTheSegmentAndTheOwnerMovesTheSelection) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 240; height: 30
            property string value: "RDP"
            property var reported: []
            Segmented { objectName: "seg"; anchors.fill: parent; options: ["RDP", "SSH", "VNC"]; value: parent.value
                        onChanged: v => { parent.reported = parent.reported.concat([v]); parent.value = v } }
        })");
    auto *seg = ui.find("seg", host);
    // Each segment has a child called "label", so the segment is found first and the label is
    // looked up inside it. The weight tells the selected segment (560) from the others (520).
    auto label_weight = [&](int i) {
        return ui.find("label", ui.find(QString("segment_%1").arg(i), seg))
            ->property("font")
            .value<QFont>()
            .weight();
    };
    EXPECT_EQ(label_weight(0), 560);
    EXPECT_EQ(label_weight(1), 520);

    // The second click lands on a segment that is already selected and is still reported, so the
    // owner must cope with being told the same value twice.
    ui.click(ui.find("segment_1", seg));
    ui.click(ui.find("segment_1", seg));
    EXPECT_EQ(host->property("reported").toStringList(), (QStringList{"SSH", "SSH"}));
    EXPECT_EQ(host->property("value").toString(), "SSH");
    EXPECT_EQ(label_weight(1), 560);
    EXPECT_EQ(label_weight(0), 520);
    EXPECT_EQ(colour_of(ui.find("face", ui.find("segment_1", seg))), QColor("#ffffff"));

    // A value that matches no option is accepted and leaves no segment selected; the control does
    // not fall back to the first one.
    host->setProperty("value", "none");
    ui.settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(label_weight(i), 520) << i;
}

// Selection goes by comparing each option with the value, not by an index, so duplicates light up
// together: with value 'A' both segments 0 and 1 are selected.
TEST(Segmented, EqualOptionsAreSelectedTogether) {
    UiHarness ui;
    auto *seg = ui.create("Segmented { width: 200; options: ['A', 'A', 'B']; value: 'A' }");
    EXPECT_TRUE(ui.find("segment_0", seg)->property("selected").toBool());
    EXPECT_TRUE(ui.find("segment_1", seg)->property("selected").toBool());
    EXPECT_FALSE(ui.find("segment_2", seg)->property("selected").toBool());
}

TEST(AppSwitch, KnobAndTrackAnimateToTheOwnersValue) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 38; height: 23
            property bool on: false
            AppSwitch { objectName: "switch"; checked: parent.on; onToggled: v => parent.on = v }
        })");
    auto *track = ui.find("switch", host);
    auto *knob = ui.find("knob", track);
    EXPECT_EQ(knob->x(), 2);
    EXPECT_EQ(colour_of(track), QColor("#d8d8dd"));

    ui.click(track);
    EXPECT_TRUE(host->property("on").toBool());
    // The short settle catches the knob on its way, strictly between its ends at 2 and 17, which a
    // jump straight to the end would fail. The longer one lets the animation finish before exact
    // values are compared.
    ui.settle(40);
    EXPECT_GT(knob->x(), 2);
    EXPECT_LT(knob->x(), 17);
    EXPECT_NE(colour_of(track), QColor("#0a84ff"));
    ui.settle(250);
    EXPECT_EQ(knob->x(), 17);
    EXPECT_EQ(colour_of(track), QColor("#0a84ff"));

    ui.click(track);
    EXPECT_FALSE(host->property("on").toBool());
    ui.settle(250);
    EXPECT_EQ(knob->x(), 2);
}

TEST(ToggleRow, LockKeepsTheSettingOff) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            width: 300; height: 40
            property bool on: false
            property bool locked: false
            ToggleRow { objectName: "row"; anchors.fill: parent; title: "Clipboard"; description: "Share text"
                        checked: parent.on; locked: parent.locked; onToggled: v => parent.on = v }
        })");
    auto *row = ui.find("row", host);
    auto *toggle = ui.find("switch", row);
    // The lock is one-way: it stops a click from turning the setting on, but a setting that was on
    // before the lock can still be turned off, as the last case shows.
    const std::tuple<bool, bool, bool> cases[] = {
        // locked, on before the click, on after it
        {false, false, true},
        {false, true, false},
        {true, false, false},
        {true, true, false},
    };
    for (auto [locked, before, after] : cases) {
        host->setProperty("locked", locked);
        host->setProperty("on", before);
        ui.settle();
        // Checked before the click, so a row that forced the value off as soon as it was locked
        // would fail here in the case of locked and on.
        EXPECT_EQ(host->property("on").toBool(), before) << "locking alone changes nothing";
        EXPECT_EQ(ui.find("switch_column", row)->opacity(), locked ? 0.55 : 1.0);
        ui.click(toggle);
        EXPECT_EQ(host->property("on").toBool(), after) << locked << before;
    }

    host->setProperty("locked", false);
    host->setProperty("on", false);
    // The click goes to a point 10 px inside the row's top left corner, over the text side. The
    // row is unlocked and off first, so a row that reacted as a whole would show it by turning on.
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, row->mapToScene(QPointF(10, 10)).toPoint());
    ui.settle();
    EXPECT_FALSE(host->property("on").toBool()) << "only the switch reacts";
}

TEST(ModernButton, LooksAndClicks) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Row {
            property int clicks: 0
            property bool allowed: true
            ModernButton { objectName: "empty" }
            ModernButton { objectName: "primary"; text: "Create"; primary: true; is_enabled: parent.allowed; onClicked: parent.clicks++ }
            ModernButton { objectName: "danger"; text: "Delete"; danger: true }
            ModernButton { objectName: "iconic"; text: "Create" }
        })");
    // The fill belongs to an inner item called "root" in each button, not to the button itself, so
    // it is looked up within the button of that name.
    auto fill = [&](const char *name) { return colour_of(ui.find("root", ui.find(name, host))); };
    EXPECT_EQ(ui.find("empty", host)->width(), 28);
    EXPECT_EQ(ui.find("empty", host)->height(), 32);
    auto *iconic = ui.find("iconic", host);
    // The width without an icon is measured first, so the check covers just the 22 px the icon
    // adds and does not depend on how wide the font draws "Create".
    const qreal plain_width = iconic->width();
    iconic->setProperty("icon", "save");
    ui.settle();
    EXPECT_EQ(iconic->width(), plain_width + 22);
    EXPECT_TRUE(ui.find("icon_slot", iconic)->property("active").toBool());

    EXPECT_EQ(fill("primary"), QColor("#0a84ff"));
    EXPECT_EQ(fill("danger"), QColor("#ff3b30"));
    EXPECT_EQ(fill("empty"), QColor("#ffffff"));

    auto *primary = ui.find("primary", host);
    ui.click(primary);
    EXPECT_EQ(host->property("clicks").toInt(), 1);
    // The click left the pointer on the button, so from here on its fill is the hover colour,
    // until the pointer moves to another button further down.
    EXPECT_EQ(fill("primary"), QColor("#0a6cd8")) << "hover, light theme";
    ui.window.theme()->set_is_dark(true);
    ui.settle();
    EXPECT_EQ(fill("primary"), QColor("#379bff")) << "hover, dark theme";

    host->setProperty("allowed", false);
    ui.settle();
    ui.click(primary);
    EXPECT_EQ(host->property("clicks").toInt(), 1) << "a disabled button swallows the click";
    EXPECT_EQ(primary->opacity(), 0.45);
    EXPECT_EQ(fill("primary"), QColor("#379bff")) << "and still follows the pointer";
    EXPECT_EQ(ui.find("ta", primary)->cursor().shape(), Qt::ForbiddenCursor);
    host->setProperty("allowed", true);
    ui.settle();
    EXPECT_EQ(ui.find("ta", primary)->cursor().shape(), Qt::PointingHandCursor);

    // Moving to the danger button also ends the hover on the primary one, whose resting fill in
    // the dark theme is the same blue as in the light one.
    ui.hover(ui.find("danger", host));
    EXPECT_EQ(fill("danger"), QColor("#d92b21"));
    EXPECT_EQ(fill("primary"), QColor("#0a84ff"));
}

TEST(Section, CaptionThenContent9PxApart) {
    UiHarness ui;
    auto *section = ui.create(R"(
        Section { width: 300; title: "CONNECTION"
                  Rectangle { objectName: "first"; Layout.fillWidth: true; implicitHeight: 20 }
                  Rectangle { objectName: "second"; Layout.fillWidth: true; implicitHeight: 10 } })");
    auto *caption = ui.find("caption", section);
    auto *first = ui.find("first", section);
    auto *second = ui.find("second", section);
    EXPECT_EQ(caption->x(), 4);
    // Positions are taken relative to the caption's height, which depends on the font, while the 9
    // px gaps and the children's heights are fixed. For a caption 14 px high, first sits at 23,
    // second at 52 and the section is 62 high.
    EXPECT_EQ(first->y(), caption->height() + 9);
    EXPECT_EQ(second->y(), first->y() + 20 + 9);
    EXPECT_EQ(first->width(), 300);
    EXPECT_EQ(section->implicitHeight(), caption->height() + 9 + 20 + 9 + 10);
}

TEST(AppIcon, EveryNamedIconDrawsAndUnknownNamesDrawNothing) {
    const QStringList names = {
        "tervik",  "search",    "plus",     "folder", "folder-open",  "folder-plus",   "archive",
        "monitor", "briefcase", "terminal", "pencil", "copy",         "trash",         "save",
        "zap",     "clipboard", "volume",   "mic",    "chevron-down", "chevron-right", "chevron-left",
        "moon",    "sun",       "close",    "check",  "panel",        "sliders",       "pin",
        "key",     "shield",    "layers",   "eye",    "power",        "grid"};
    // Names must match exactly: the empty name, another case, a leading space and an unknown word
    // all have to leave their cell blank.
    const QStringList blanks = {"", "Search", " search", "nothing"};
    UiHarness ui;
    QStringList all = names + blanks;
    // The 34 names and 4 blanks fill 38 of the 40 cells, ten to a row. QString::arg has no escape
    // for a percent sign, so the modulo is written doubled and turned into a single one before arg
    // puts the list in place of %1.
    auto *grid = ui.create(QString(R"(
        Rectangle {
            width: 40 * 10; height: 40 * 4; color: "white"
            Repeater {
                model: %1
                AppIcon { required property var modelData; required property int index
                          x: 40 * (index %% 10) + 4; y: 40 * Math.floor(index / 10) + 4; width: 32; height: 32
                          size: 32; name: modelData; color: "black" }
            }
        })")
                               .replace("%%", "%")
                               .arg("[\"" + all.join("\", \"") + "\"]")
                               .toUtf8());
    ASSERT_NE(grid, nullptr);
    ui.settle(50);
    const QImage image = ui.grab();
    for (int i = 0; i < all.size(); ++i) {
        // This repeats the snippet's layout: index 12 is in column 2 of row 1, so its icon starts
        // at (84, 44). The cell is not mapped to the scene, so the two agree only while the grid
        // sits at the window's origin.
        const QRect cell(40 * (i % 10) + 4, 40 * (i / 10) + 4, 32, 32);
        const int inked = inked_pixels(image, cell, ratio_of(image, ui));
        if (i < names.size())
            EXPECT_GT(inked, 20) << names[i].toStdString();
        else
            EXPECT_EQ(inked, 0) << "'" << all[i].toStdString() << "'";
    }
    // The count guards the list itself: a name dropped from it would otherwise go untested without
    // notice.
    EXPECT_EQ(names.size(), 34);
}

// What a person sees first, in both themes: the window's own buttons and an inspector's icon tile
// (a gradient with a white glyph) are drawn at whatever scale the window is shown.
TEST(AppIcon, TheWindowsIconsAndTilesAreDrawn) {
    UiHarness ui;
    auto *tile = ui.create(R"(
        Rectangle { x: 600; y: 300; width: 66; height: 66; color: "white"
                    GradientTile { objectName: "tile"; x: 10; y: 10; width: 46; height: 46; icon: "monitor" } })");
    auto *tile_icon = ui.find("tile_icon", tile);
    ASSERT_TRUE(tile_icon);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ui.window.theme()->set_is_dark(dark);
        ui.settle(50);
        const QImage grab = ui.grab();
        const qreal ratio = ratio_of(grab, ui);
        const QColor bar(dark ? "#161618" : "#ffffff");
        for (const char *name :
             {"sidebar_toggle", "appearance_toggle", "new_folder_button", "backup_button"}) {
            QQuickItem *button = ui.item(name);
            ASSERT_TRUE(button);
            // The button's own background is sampled 1 px inside its corner, where the glyph does
            // not reach, so the same check works in both themes without knowing the fill.
            const QPointF corner = button->mapToScene(QPointF(1, 1)) * ratio;
            const QColor background = grab.pixelColor(corner.toPoint());
            // The threshold is an area of 12 logical pixels and grows with the square of the
            // ratio: 12 at a ratio of 1, 48 at 2.
            EXPECT_GT(drawn_pixels(grab, ratio, button, background), 12 * ratio * ratio) << name;
        }
        QQuickItem *pill = ui.item("search-pill");
        // The fill is sampled at the middle of the top edge, 2 px down, because a point at the
        // corner could fall outside a rounded shape.
        const QColor pill_fill =
            grab.pixelColor((pill->mapToScene(QPointF(pill->width() / 2, 2)) * ratio).toPoint());
        EXPECT_GT(drawn_pixels(grab, ratio, pill, pill_fill), 12 * ratio * ratio) << "the search glass";

        // The tile is blue right inside its rounded corners, and white where its glyph is.
        const QColor inside = grab.pixelColor((tile->mapToScene(QPointF(10 + 23, 10 + 4)) * ratio).toPoint());
        // The sample is halfway across the 46 px tile and 4 px below its top, above the glyph. It
        // then serves as the background for counting the glyph's pixels.
        EXPECT_GT(inside.blue(), 200) << inside.name().toStdString();
        EXPECT_LT(inside.red(), 90) << inside.name().toStdString();
        EXPECT_GT(drawn_pixels(grab, ratio, ui.find("square", tile_icon), inside), 12 * ratio * ratio)
            << "the tile's glyph";
    }
}

TEST(AppIcon, DefaultColourFollowsTheThemeAndTheSquareIsCentred) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Item {
            AppIcon { objectName: "themed"; width: 30; height: 30; name: "sun" }
            AppIcon { objectName: "fixed"; width: 13; height: 13; size: 13; name: "check"; color: "#0a84ff" }
        })");
    auto *themed = ui.find("themed", host);
    auto *fixed = ui.find("fixed", host);
    // Only the icon without a colour of its own changes with the theme; the one given a colour
    // keeps it.
    EXPECT_EQ(colour_of(themed), QColor("#5f5f66"));
    ui.window.theme()->set_is_dark(true);
    ui.settle();
    EXPECT_EQ(colour_of(themed), QColor("#9d9da3"));
    EXPECT_EQ(colour_of(fixed), QColor("#0a84ff"));
    // The drawn square is centred in the item: an offset of 7 on each side of 30 leaves the
    // default size of 16. The 13 px icon fills its item, so its offset is 0.
    EXPECT_EQ(ui.find("square", themed)->position(), QPointF(7, 7));
    EXPECT_EQ(ui.find("square", fixed)->position(), QPointF(0, 0));
    EXPECT_EQ(ui.find("square", fixed)->width(), 13);
}

// A stored text that carries a right-to-left override (from an old store or a foreign file) shows
// its characters in their stored order, pixel for pixel as the same text without it; shown as it
// is, Qt reverses it.
TEST(DisplayText, ShowsStoredCharactersInTheirStoredOrder) {
    UiHarness ui;
    auto *host = ui.create(R"(
        Rectangle {
            width: 420; height: 240; color: "white"
            component Line: Text { x: 4; width: 412; height: 36; font.pixelSize: 16; color: "black"
                                   textFormat: Text.PlainText }
            Line { objectName: "name"; y: 0; text: DisplayText.name("\u202Egnp.exe bidi") }
            Line { objectName: "plain_name"; y: 40; text: "gnp.exe bidi" }
            Line { objectName: "raw_name"; y: 80; text: "\u202Egnp.exe bidi" }
            Line { objectName: "address"; y: 120; text: DisplayText.address("u\u202E2", "127.0.0.1", "22") }
            Line { objectName: "plain_address"; y: 160; text: "u2@127.0.0.1:22" }
            Line { objectName: "raw_address"; y: 200; text: "u\u202E2@127.0.0.1:22" }
        })");
    ASSERT_NE(host, nullptr);
    ui.settle(50);
    const QImage image = ui.grab();
    // The lines share the same x and size, so the crops differ only if the text in them is drawn
    // differently, and QImage compares them pixel by pixel.
    const auto line = [&](const char *name) {
        QQuickItem *text = ui.item(name, host);
        const QPointF at = text->mapToScene(QPointF(0, 0));
        return image.copy(QRect(at.toPoint(), QSize(int(text->width()), int(text->height()))));
    };
    EXPECT_EQ(line("name"), line("plain_name"));
    EXPECT_NE(line("raw_name"), line("plain_name")) << "Qt honours the override, so the check can fail";
    EXPECT_EQ(line("address"), line("plain_address"));
    // The raw address is the counterpart of the raw name: it shows that the override visibly
    // changes this text too, so the match above means something.
    EXPECT_NE(line("raw_address"), line("plain_address"));
}
