/*
 * Drives the window's tab bar through a UiHarness and checks what a user would see, click, type or
 * hear. A test pushes rows and an active id into the window, lets the UI settle, then finds items
 * by object name and compares their geometry, colours, focus or accessible text. The six session
 * callbacks append to one shared log, so clicks and keys are judged by the exact sequence they
 * raise. Items must be looked up after settling, since the rows exist only once the bar has taken
 * in the new model.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QWheelEvent>

#include <functional>
#include <set>

#include "ui_harness.h"

namespace {

// Names the element type, so a test can pass nested braces and still get a vector of
// ConnectionTab.
std::vector<ConnectionTab> tabs(std::initializer_list<ConnectionTab> rows) { return rows; }

}  // namespace

class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto log = [this](const char *name) {
            // The name is kept as a bare pointer, which holds because SetUp passes only string
            // literals.
            return [this, name](int id) { calls.emplace_back(name, id); };
        };
        ui.window.on_switch_tab(log("switch_tab"));
        ui.window.on_close_tab(log("close_tab"));
        ui.window.on_switch_ssh_tab(log("switch_ssh_tab"));
        ui.window.on_close_ssh_tab(log("close_ssh_tab"));
        ui.window.on_switch_vnc_tab(log("switch_vnc_tab"));
        ui.window.on_close_vnc_tab(log("close_vnc_tab"));
    }

    QQuickItem *bar() { return ui.find("tab_bar"); }
    // The name sits on the parent of the tab item, so the search finds tab items of each kind and
    // steps up one level. The first match wins in the order conn, ssh, vnc, so names should be
    // unique within a test; null means no row has that name.
    QQuickItem *row_of(const QString &tab_name) {
        for (const QString &tab :
             {QStringLiteral("conn-tab"), QStringLiteral("ssh-tab"), QStringLiteral("vnc-tab")})
            for (auto *item : ui.find_all(tab))
                if (item->parentItem()->property("tab_name").toString() == tab_name)
                    return item->parentItem();
        return nullptr;
    }
    // Maps a kind-neutral part name to the object name used in that row. An ssh row gives
    // "ssh-tab", "ssh-ta" and "ssh-close-ta", while an rdp row gives "conn-tab", "tab-ta" and
    // "close-ta". Any name other than "tab" or "tab-ta" yields the close area.
    QQuickItem *part(QQuickItem *row, const char *name) {
        const QString kind = row->property("kind").toString();
        const QString prefix = kind == "rdp" ? "" : kind + "-";
        if (QString(name) == "tab") return ui.find(kind == "rdp" ? "conn-tab" : kind + "-tab", row);
        if (QString(name) == "tab-ta") return ui.find(kind == "rdp" ? "tab-ta" : kind + "-ta", row);
        return ui.find(prefix + "close-ta", row);
    }

    UiHarness ui;
    // Callbacks in order of arrival. Tests compare the whole vector, so an extra or misplaced call
    // fails as surely as a missing one.
    std::vector<std::pair<std::string, int>> calls;
};

TEST_F(TabBarTest, WithNoSessionOnlyTheInspectorTabShowsAndIsActive) {
    auto *inspector = ui.find("insp-tab");
    EXPECT_EQ(inspector->property("color").value<QColor>(), QColor("#f3f3f5"));
    EXPECT_EQ(inspector->property("border").value<QObject *>()->property("width").toInt(), 1);
    EXPECT_FALSE(ui.find("strips")->isVisible());
    // The point 30 px into the toggle, mapped to the bar's coordinates, must lie 10 px short of
    // the bar's right end.
    EXPECT_EQ(ui.find("appearance_toggle")->mapToItem(bar(), QPointF(30, 0)).x(), bar()->width() - 10);

    ui.window.set_connection_tabs(tabs({{3, "desk", "connected"}}));
    ui.window.set_active_connection_tab(3);
    ui.settle();
    EXPECT_EQ(inspector->property("color").value<QColor>(), QColor(Qt::transparent));

    ui.click(ui.find("insp-ta"));
    // The inspector reports through the same callback as rdp tabs, with id -1. A single entry also
    // shows that setting the active tab from code raised no callback.
    EXPECT_EQ(calls, (decltype(calls){{"switch_tab", -1}}));
}

TEST_F(TabBarTest, ClicksRaiseTheStripsCallbacksAndACloseClickDoesNotSwitch) {
    ui.window.set_connection_tabs(tabs({{3, "rdp one", "connected"}}));
    ui.window.set_ssh_tabs(tabs({{1000000, "ssh one", "connecting"}}));
    ui.window.set_vnc_tabs(tabs({{2000000, "vnc one", "connected"}}));
    ui.settle();

    const std::tuple<const char *, const char *, const char *, int> cases[] = {
        {"rdp one", "switch_tab", "close_tab", 3},
        {"ssh one", "switch_ssh_tab", "close_ssh_tab", 1000000},
        {"vnc one", "switch_vnc_tab", "close_vnc_tab", 2000000},
    };
    for (auto [name, switch_name, close_name, id] : cases) {
        auto *row = row_of(name);
        ASSERT_NE(row, nullptr) << name;
        // Clearing here keeps each case's two expected entries free of the previous strip's calls.
        calls.clear();
        ui.click(part(row, "tab-ta"));
        ui.click(part(row, "close-ta"));
        // A close click that also reached the tab beneath it would add a third entry, a second
        // switch, and fail here.
        EXPECT_EQ(calls, (decltype(calls){{switch_name, id}, {close_name, id}})) << name;
    }
}

TEST_F(TabBarTest, SpaceAndReturnActivateTheFocusedControl) {
    ui.window.set_connection_tabs(tabs({{7, "desk", "connected"}}));
    ui.settle();
    auto *row = row_of("desk");
    // Space and Return are both tried on the tab and on its close area; the inspector gets
    // Key_Enter, which Qt reports for the keypad key, apart from Return.
    const std::tuple<QQuickItem *, Qt::Key, std::pair<std::string, int>> cases[] = {
        {part(row, "tab-ta"), Qt::Key_Space, {"switch_tab", 7}},
        {part(row, "tab-ta"), Qt::Key_Return, {"switch_tab", 7}},
        {part(row, "close-ta"), Qt::Key_Return, {"close_tab", 7}},
        {part(row, "close-ta"), Qt::Key_Space, {"close_tab", 7}},
        {ui.find("insp-ta"), Qt::Key_Enter, {"switch_tab", -1}},
    };
    for (auto [area, key, expected] : cases) {
        calls.clear();
        // take_focus is called by name through the meta-object, as the test has only a QQuickItem
        // pointer and no C++ type that declares it.
        QMetaObject::invokeMethod(area, "take_focus");
        ui.key(key);
        EXPECT_EQ(calls, (decltype(calls){expected})) << expected.first << " " << key;
    }

    // Help raises none of the logged callbacks, so its effect is read from the root item's
    // help_visible property.
    QMetaObject::invokeMethod(ui.find("help-ta"), "take_focus");
    ui.key(Qt::Key_Space);
    EXPECT_TRUE(ui.quick()->property("help_visible").toBool());
}

TEST_F(TabBarTest, TabNavigationVisitsTheControlsInOrder) {
    ui.window.set_ssh_tabs(tabs({{1000000, "shell", "connected"}}));
    ui.settle();
    auto *row = row_of("shell");
    // Focus starts on the sidebar toggle, so the first Tab press must land on the inspector.
    QMetaObject::invokeMethod(ui.find("toggle-ta"), "take_focus");
    const QList<QQuickItem *> order = {ui.find("insp-ta"), part(row, "tab-ta"), part(row, "close-ta"),
                                       ui.find("help-ta"), ui.find("appearance-ta")};
    // Each press moves on from wherever the last one landed, so one extra stop shifts the later
    // expectations too.
    for (auto *expected : order) {
        ui.key(Qt::Key_Tab);
        EXPECT_TRUE(expected->property("has_focus").toBool()) << expected->objectName().toStdString();
    }
}

TEST_F(TabBarTest, TabWidthsAreClampedBetween90And200) {
    // One letter is widened to 90 and 200 letters are cut to 200, while the medium name must fall
    // strictly between, which shows that width follows the text inside the limits.
    ui.window.set_connection_tabs(
        tabs({{1, "A", "connected"}, {2, QString(200, 'W'), "connected"}, {3, "medium name", ""}}));
    ui.window.set_ssh_tabs(tabs({{1000000, "", "connected"}}));
    ui.settle();
    EXPECT_EQ(row_of("A")->width(), 90);
    EXPECT_EQ(row_of(QString(200, 'W'))->width(), 200);
    const qreal medium = row_of("medium name")->width();
    EXPECT_GT(medium, 90);
    EXPECT_LT(medium, 200);
    EXPECT_EQ(row_of("")->width(), 90);
    auto *long_name = ui.find("name", row_of(QString(200, 'W')));
    EXPECT_TRUE(long_name->property("truncated").toBool());
}

TEST_F(TabBarTest, EmptyStripsTakeNoSpace) {
    ui.window.set_ssh_tabs(tabs({{1000000, "shell", "connected"}}));
    ui.settle();
    auto *inspector = ui.find("insp-tab");
    const qreal inspector_right = inspector->mapToItem(bar(), QPointF(inspector->width(), 0)).x();
    const qreal tab_left = row_of("shell")->mapToItem(bar(), QPointF(0, 0)).x();
    // Only the ssh strip has a row, so width or spacing taken by an empty strip in between would
    // push this gap above 8.
    EXPECT_EQ(tab_left - inspector_right, 8);
}

TEST_F(TabBarTest, ManyTabsNeverPushTheRightHandButtonsOffTheBar) {
    std::vector<ConnectionTab> many;
    // Thirty rows at the 90 px minimum need at least 2700 px. Ids run one ahead of the names, so
    // "server 29" has id 30.
    for (int i = 0; i < 30; ++i) many.push_back({i + 1, QString("server %1").arg(i), "connected"});
    ui.window.set_connection_tabs(many);
    ui.settle();
    for (const char *name : {"help_button", "appearance_toggle"}) {
        auto *button = ui.find(name);
        const qreal right = button->mapToItem(bar(), QPointF(button->width(), 0)).x();
        // The two bounds keep each right edge between 60 and 10 px from the bar's end, so a button
        // may be neither pushed off nor dragged inwards.
        EXPECT_LE(right, bar()->width() - 10) << name;
        EXPECT_GE(right, bar()->width() - 60) << name;
    }
    auto *strips = ui.find("strips");
    EXPECT_LE(strips->width(), bar()->width());
    EXPECT_TRUE(strips->clip());

    // The shown tab, and a tab that takes keyboard focus, are scrolled onto the bar.
    auto on_bar = [&](QQuickItem *row) {
        // Mapping into the strips item takes the scroll offset into account, so 0 to its width is
        // the visible span.
        const QRectF shown = row->mapRectToItem(strips, QRectF(0, 0, row->width(), row->height()));
        return shown.left() >= 0 && shown.right() <= strips->width();
    };
    // The last row must start out of view, or finding it on the bar after activation would prove
    // nothing.
    EXPECT_FALSE(on_bar(row_of("server 29")));
    ui.window.set_active_connection_tab(30);
    ui.settle();
    EXPECT_TRUE(on_bar(row_of("server 29")));
    // Focusing the first row brings the view back from the far end, which also sets the starting
    // offset for the wheel step below.
    QMetaObject::invokeMethod(part(row_of("server 0"), "tab-ta"), "take_focus");
    ui.settle();
    EXPECT_TRUE(on_bar(row_of("server 0")));

    // The event goes to the window, so it needs scene and global positions inside the strips. Its
    // angle delta is vertical only, -120 or one notch down, yet it has to move the content
    // horizontally.
    const QPointF at = strips->mapToScene(QPointF(50, 24));
    QWheelEvent down(at, ui.quick()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ui.quick(), &down);
    ui.settle();
    EXPECT_EQ(strips->property("contentX").toReal(), 60) << "the wheel scrolls the strips sideways";
}

// A session opened while the strips are full, however the controller orders its updates, and the
// shown tab after the window narrows: the shown tab is on the bar, clear of the arrows at the cut
// edges that say more tabs lie beyond them.
TEST_F(TabBarTest, TheShownTabIsScrolledOntoTheBarWheneverItBecomesShown) {
    std::vector<ConnectionTab> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({2000000 + i, QString("desktop %1").arg(i), "connected"});
    ui.window.set_vnc_tabs(rows);
    ui.window.set_active_connection_tab(2000000);
    ui.settle();
    auto *strips = ui.find("strips");
    // The row is looked up by name on every call, because a pointer kept from before a model
    // change might no longer be the row shown.
    auto on_bar = [&](const QString &name) {
        QQuickItem *row = row_of(name);
        if (!row) return false;
        const QRectF shown = row->mapRectToItem(strips, QRectF(0, 0, row->width(), row->height()));
        // An arrow takes away its width from the usable span only while it is visible.
        auto covered = [&](const char *edge) {
            QQuickItem *arrow = ui.find(edge);
            return arrow->isVisible() ? arrow->width() : 0.0;
        };
        // Half a pixel of slack absorbs fractional scroll positions. With a 20 px arrow on the
        // left, for example, a row starting at 19.5 still passes.
        return shown.left() >= covered("more_left") - 0.5 &&
               shown.right() <= strips->width() - covered("more_right") + 0.5;
    };
    ASSERT_TRUE(on_bar("desktop 0"));
    EXPECT_FALSE(ui.find("more_left")->isVisible());
    EXPECT_TRUE(ui.find("more_right")->isVisible()) << "nothing shows that more tabs lie to the right";

    // A new tab added and shown in one go, as a controller opens a session.
    rows.push_back({2000012, "desktop 12", "connecting"});
    ui.window.set_vnc_tabs(rows);
    ui.window.set_active_connection_tab(2000012);
    ui.settle();
    EXPECT_TRUE(on_bar("desktop 12"));
    EXPECT_TRUE(ui.find("more_left")->isVisible());
    EXPECT_FALSE(ui.find("more_right")->isVisible());

    // Shown first, then added.
    ui.window.set_active_connection_tab(2000013);
    // The active id named no row until now, so the scroll has to follow the model change.
    // Inserting at the front puts the row at the opposite end from the view's last position.
    rows.insert(rows.begin(), {2000013, "desktop 13", "connecting"});
    ui.window.set_vnc_tabs(rows);
    ui.settle();
    EXPECT_TRUE(on_bar("desktop 13"));

    // Back to the last one, then the window narrows: it stays on the bar.
    ui.window.set_active_connection_tab(2000011);
    // This row is now second to last of 14, with "desktop 12" after it, so tabs remain on both
    // sides once the window narrows.
    ui.settle();
    EXPECT_TRUE(on_bar("desktop 11"));
    ui.quick()->resize(800, ui.quick()->height());
    ui.settle(50);
    EXPECT_TRUE(on_bar("desktop 11"));
    ui.screenshot("tab-strip-scrolled.png");
    // Tabs lie beyond both edges, and the shown tab's close button takes the click.
    EXPECT_TRUE(ui.find("more_left")->isVisible() && ui.find("more_right")->isVisible());
    ui.click(part(row_of("desktop 11"), "close-ta"));
    // Stops the test here if nothing was logged, as back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(std::string("close_vnc_tab"), 2000011));

    // The arrow at the cut edge scrolls towards the tabs beyond it.
    const qreal before = strips->property("contentX").toReal();
    ui.click(ui.find("more_left"));
    EXPECT_LT(strips->property("contentX").toReal(), before);
}

TEST_F(TabBarTest, OnlyTheShownTabIsHighlighted) {
    ui.window.set_connection_tabs(tabs({{1, "first", "connected"}, {2, "second", "connected"}}));
    ui.window.set_ssh_tabs(tabs({{1000000, "shell", "connected"}}));
    // Ids of all kinds share one active value, so an ssh id must clear the highlight in the rdp
    // strip. With -1 the expected name is empty, which matches no row, so all three must be plain.
    const std::tuple<int, const char *> cases[] = {{2, "second"}, {1000000, "shell"}, {-1, ""}};
    for (auto [active, highlighted] : cases) {
        ui.window.set_active_connection_tab(active);
        ui.settle();
        for (const char *name : {"first", "second", "shell"}) {
            auto *tab = part(row_of(name), "tab");
            const bool expected = QString(name) == highlighted;
            // Comparing the match with the expected flag checks both directions: the shown tab has
            // the colour and the others lack it.
            EXPECT_EQ(tab->property("color").value<QColor>() == QColor("#f3f3f5"), expected)
                << active << name;
            EXPECT_EQ(ui.find("name", row_of(name))->property("color").value<QColor>() == QColor("#1d1d1f"),
                      expected);
        }
    }
}

TEST_F(TabBarTest, StatusMarksFollowTheStatusInPlace) {
    const QColor orange("#ff9500"), green("#28c840"), grey("#707077");
    ui.window.set_connection_tabs(tabs({{1, "desk", "ended"}}));
    ui.window.set_ssh_tabs(tabs({{1000000, "shell", "connecting"}}));
    ui.settle();
    // An ended rdp session has an orange dot, whereas an ended ssh session turns grey below.
    EXPECT_EQ(ui.find("status_dot", row_of("desk"))->property("color").value<QColor>(), orange);
    QQuickItem *shell = row_of("shell");
    const std::pair<const char *, QColor> steps[] = {
        {"connecting", orange}, {"connected", green}, {"ended", grey}};
    for (auto [status, colour] : steps) {
        ui.window.set_ssh_tabs(tabs({{1000000, "shell", status}}));
        ui.settle();
        // Comparing pointers proves the same item survived the model update; a recreated row would
        // have a different address.
        EXPECT_EQ(row_of("shell"), shell) << "the row is updated, not recreated";
        EXPECT_EQ(ui.find("status_icon", shell)->property("color").value<QColor>(), colour) << status;
    }
    // The loop left the shell ended, so only its grey changes here, to the dark theme's shade.
    ui.window.theme()->set_is_dark(true);
    ui.settle();
    EXPECT_EQ(ui.find("status_icon", shell)->property("color").value<QColor>(), QColor("#84848b"));
}

TEST_F(TabBarTest, AppearanceToggleFlipsTheThemeBeforeRaisingItsCallback) {
    std::vector<std::pair<bool, bool>> seen;  // (argument, Theme.is_dark while handled)
    // The handler reads the theme while it runs, which is what exposes the order. Starting dark,
    // the first click gives {false, false}; raising the callback before the flip would give
    // {false, true}.
    ui.window.on_theme_changed([&](bool dark) { seen.emplace_back(dark, ui.window.theme()->get_is_dark()); });
    ui.window.theme()->set_is_dark(true);
    ui.settle();
    // The icon and label stand for the appearance a click leads to, hence a sun while dark and a
    // moon while light.
    EXPECT_EQ(ui.find("appearance_icon")->property("name").toString(), "sun");
    ui.click(ui.find("appearance-ta"));
    EXPECT_EQ(ui.find("appearance_icon")->property("name").toString(), "moon");
    EXPECT_EQ(ui.find("appearance_toggle")->property("accessible_name").toString(),
              "Switch to dark appearance");
    ui.click(ui.find("appearance-ta"));
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST_F(TabBarTest, SidebarToggleRaisesItsCallbackAndNamesItsAction) {
    int toggles = 0;
    // The handler does the flipping itself. If the bar also changed the visibility, the two flips
    // would cancel out and the label would stay "Hide sidebar".
    ui.window.on_toggle_sidebar([&] {
        ++toggles;
        ui.window.set_sidebar_visible(!ui.window.get_sidebar_visible());
    });
    auto *toggle = ui.find("sidebar_toggle");
    EXPECT_EQ(toggle->property("accessible_name").toString(), "Hide sidebar");
    ui.click(ui.find("toggle-ta"));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(toggle->property("accessible_name").toString(), "Show sidebar");
}

TEST_F(TabBarTest, HoverWashesTheHelpButton) {
    auto *help = ui.find("help_button");
    EXPECT_EQ(help->property("color").value<QColor>(), QColor(Qt::transparent));
    ui.hover(help);
    // fromRgba reads alpha from the top byte, so this is black at 16/255 opacity.
    EXPECT_EQ(help->property("color").value<QColor>(), QColor::fromRgba(0x10000000));
    // Moves the pointer to another item, so that the wash is seen to go away as well as appear.
    ui.hover(ui.find("main_area"));
    EXPECT_EQ(help->property("color").value<QColor>(), QColor(Qt::transparent));
}

TEST_F(TabBarTest, ScreenReadersFindTheControlsByRoleAndName) {
    ui.window.set_connection_tabs(tabs({{3, "desk", "connected"}}));
    ui.window.set_ssh_tabs(tabs({{1000000, "shell", "connected"}}));
    ui.window.set_vnc_tabs(tabs({{2000000, "kiosk", "connected"}}));
    ui.window.set_active_connection_tab(3);
    ui.window.set_session_mic_active(true);
    ui.settle();

    // Accessibility is switched on before the tree is queried.
    QAccessible::setActive(true);
    std::set<std::tuple<QAccessible::Role, QString, bool>> found;  // role, name, checked
    // A std::function lets the lambda call itself. An invisible node is left out, but its children
    // are still walked and judged by their own state.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node->state().invisible)
            found.emplace(node->role(), node->text(QAccessible::Name), node->state().checked);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(ui.quick()));

    // Only "desk" is checked, as its id is the active one. Ssh and vnc names carry their kind as a
    // prefix, while rdp names stand alone.
    const std::tuple<QAccessible::Role, QString, bool> expected[] = {
        {QAccessible::Button, "Hide sidebar", false},
        {QAccessible::PageTab, "Inspector", false},
        {QAccessible::PageTab, "desk", true},
        {QAccessible::Button, "Close desk", false},
        {QAccessible::PageTab, "SSH shell", false},
        {QAccessible::Button, "Close SSH shell", false},
        {QAccessible::PageTab, "VNC kiosk", false},
        {QAccessible::Button, "Close VNC kiosk", false},
        {QAccessible::Graphic, "Microphone active", false},
        {QAccessible::Button, "Help", false},
        {QAccessible::Button, "Switch to dark appearance", false},
    };
    // Each listed element must be present with exact role, name and checked state; further
    // elements in the tree do not fail the test.
    for (const auto &element : expected)
        EXPECT_TRUE(found.count(element)) << std::get<1>(element).toStdString();
}
