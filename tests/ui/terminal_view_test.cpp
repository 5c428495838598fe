#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QWheelEvent>

#include "ui_harness.h"
#include "window/row_list_model.h"

namespace {

using RunModel = RowListModel<TermRun>;

struct KeyCall {
    QString text;
    bool ctrl, alt, shift, meta;
    bool operator==(const KeyCall &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const KeyCall &call) {
        out << "{";
        for (QChar c : call.text) out << "U+" << std::hex << unsigned(c.unicode()) << std::dec << " ";
        return out << call.ctrl << call.alt << call.shift << call.meta << "}";
    }
};

TermRun run(const QString &text, int col, int cols) {
    TermRun out;
    out.text = text;
    out.col = col;
    out.cols = cols;
    out.fg = QColor("#D4D4D4");
    out.bg = QColor(0, 0, 0, 0);
    return out;
}

// The terminal view inside the whole window, with an SSH tab in front and the window's terminal
// callbacks recorded.
struct TerminalWindow : UiHarness {
    TerminalWindow() {
        window.on_ssh_key([this](const QString &text, bool ctrl, bool alt, bool shift, bool meta) {
            // Presses of the modifier keys themselves carry their own codes, which send nothing.
            if (text.size() == 1 && text[0].unicode() >= 0x10 && text[0].unicode() <= 0x18) return;
            keys.push_back({text, ctrl, alt, shift, meta});
        });
        window.on_ssh_copy([this] { events.push_back("copy"); });
        window.on_ssh_paste([this] { events.push_back("paste"); });
        window.on_ssh_zoom([this](int step) { events.push_back("zoom " + QString::number(step)); });
        window.on_switch_tab([this](int tab) {
            events.push_back("switch " + QString::number(tab));
            window.set_active_connection_tab(tab);
        });
        window.on_ssh_mouse_down(
            [this](double x, double y) { events.push_back(QStringLiteral("down %1 %2").arg(x).arg(y)); });
        window.on_ssh_mouse_drag(
            [this](double x, double y) { events.push_back(QStringLiteral("drag %1 %2").arg(x).arg(y)); });
        window.on_ssh_mouse_up([this] { events.push_back("up"); });
        window.on_ssh_wheel([this](double delta, bool ctrl, double, double) {
            events.push_back(QStringLiteral("wheel %1 %2").arg(delta).arg(ctrl));
        });
        window.set_active_connection_tab(1000000);
        settle(50);
    }
    // The terminal view, while the window shows one.
    QQuickItem *view() const {
        return qvariant_cast<QQuickItem *>(find("view_TerminalView")->property("item"));
    }
    QQuickItem *terminal() const { return view(); }
    double cell_w() const { return terminal()->property("cell_width").toDouble(); }
    double cell_h() const { return terminal()->property("cell_height").toDouble(); }
    QRectF in_view(QQuickItem *item) const {
        return QRectF(item->mapToItem(terminal(), QPointF()), QSizeF(item->width(), item->height()));
    }
    // The elements of that name that are drawn.
    QList<QQuickItem *> shown(const char *name) const {
        QList<QQuickItem *> out;
        for (QQuickItem *item : find_all(QString::fromLatin1(name)))
            if (item->isVisible()) out.push_back(item);
        return out;
    }
    std::shared_ptr<RunModel> row_of(std::vector<TermRun> runs) {
        auto model = std::make_shared<RunModel>();
        model->set_rows(std::move(runs));
        return model;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(quick(), key, modifiers);
        settle();
    }
    void wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(at, quick()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(quick(), &event);
        settle();
    }

    std::vector<KeyCall> keys;
    QStringList events;
};

TEST(TerminalView, ShownOnlyForSshTabIds) {
    TerminalWindow ui;
    for (int id : {999999, 2000000, -1}) {
        ui.window.set_active_connection_tab(id);
        ui.settle();
        EXPECT_EQ(ui.view(), nullptr) << id;
    }
    for (int id : {1000000, 1999999}) {
        ui.window.set_active_connection_tab(id);
        ui.settle();
        EXPECT_NE(ui.view(), nullptr) << id;
    }
}

// What the window shows of the terminal, as pixels of the view's own coordinates.
struct Shot {
    QImage image;
    QPointF origin;
    QRgb at(double x, double y) const {
        return image.pixel(((origin + QPointF(x, y)) * image.devicePixelRatio()).toPoint()) & 0xffffff;
    }
    // The pixels of a cell area that differ from the view's background.
    int lit(const QRectF &area) const {
        int count = 0;
        for (double y = area.top(); y < area.bottom(); ++y)
            for (double x = area.left(); x < area.right(); ++x) count += at(x, y) != 0x1e1e1e;
        return count;
    }
    // The pixels of an area as the window shows them.
    QImage part(const QRectF &area) const {
        const double ratio = image.devicePixelRatio();
        return image.copy(QRectF((origin + area.topLeft()) * ratio, area.size() * ratio).toRect());
    }
    // The mean x of those pixels.
    double ink_centre(const QRectF &area) const {
        double sum = 0;
        int count = 0;
        for (double y = area.top(); y < area.bottom(); ++y)
            for (double x = area.left(); x < area.right(); ++x)
                if (at(x, y) != 0x1e1e1e) sum += x + 0.5, ++count;
        return count ? sum / count : -1;
    }
};

// Each renderer draws the rows its own way: the one of the platform, and the software one the
// program uses where OpenGL has no GPU behind it.
class TerminalRows : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        previous_api_ = QQuickWindow::graphicsApi();
        if (GetParam()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ui_ = std::make_unique<TerminalWindow>();
        ui_->window.set_terminal_cursor_visible(false);
    }
    void TearDown() override {
        ui_.reset();
        QQuickWindow::setGraphicsApi(previous_api_);
    }
    Shot shot() {
        ui_->settle(50);
        return {ui_->grab(), ui_->terminal()->mapToScene(QPointF())};
    }

    std::unique_ptr<TerminalWindow> ui_;
    QSGRendererInterface::GraphicsApi previous_api_ = QSGRendererInterface::Unknown;
};

TEST_P(TerminalRows, RunsAreDrawnAtTheirCellsWithTheirStyleAndUpdatedInPlace) {
    TerminalWindow &ui = *ui_;
    TermRun blank_bg = run("  ", 0, 2);
    blank_bg.bg = QColor("#2472C8");
    blank_bg.has_bg = true;
    TermRun underlined = run("abc", 2, 3);
    underlined.fg = QColor("#CD3131");
    underlined.underline = true;
    TermRun bold = run("MMMM", 0, 4), regular = run("MMMM", 5, 4), italic = run("MMMM", 10, 4);
    bold.bold = true;
    italic.italic = true;
    auto first = ui.row_of({blank_bg, underlined});
    auto second = ui.row_of({bold, regular, italic});
    ui.window.set_terminal_rows({{first}, {second}});
    ui.window.set_terminal_slots({1, 0});
    const double w = ui.cell_w(), h = ui.cell_h();
    ASSERT_GT(w, 5);
    Shot seen = shot();

    const auto rows = ui.find_all("terminal_row");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(ui.in_view(rows[0]), QRectF(0, h, ui.terminal()->width(), h));
    EXPECT_EQ(ui.in_view(rows[1]).y(), 0);
    EXPECT_EQ(rows[0]->property("text").toString(), "  abc");
    // A background fills its cells; an underline is one line of the text's colour, 2 pixels above
    // the row's bottom, over the run's cells only; the text is drawn in its colour.
    EXPECT_EQ(seen.at(w, h + h / 2), 0x2472c8u);
    EXPECT_EQ(seen.at(2 * w + 1, 2 * h - 2), 0xcd3131u);
    EXPECT_EQ(seen.at(5 * w - 1, 2 * h - 2), 0xcd3131u);
    EXPECT_EQ(seen.at(5 * w + 1, 2 * h - 2), 0x1e1e1eu);
    EXPECT_EQ(seen.at(3 * w, 2 * h - 1), 0x1e1e1eu);
    int red = 0;
    for (double y = h; y < 2 * h - 2; ++y)
        for (double x = 2 * w; x < 5 * w; ++x) red += qRed(seen.at(x, y)) > 2 * qGreen(seen.at(x, y)) + 40;
    EXPECT_GT(red, 10);
    // Bold ink is heavier than regular; italic is shaped apart; none paints the cells of another.
    const int bold_ink = seen.lit({0, 0, 4 * w, h}), regular_ink = seen.lit({5 * w, 0, 4 * w, h});
    EXPECT_GT(bold_ink, regular_ink * 1.15);
    EXPECT_GT(regular_ink, 20);
    EXPECT_EQ(seen.lit({4 * w + 1, 0, w - 2, h}), 0);
    QImage regular_cells =
        seen.image.copy(QRectF(seen.origin + QPointF(5 * w, 0), QSizeF(4 * w, h)).toRect());
    QImage italic_cells =
        seen.image.copy(QRectF(seen.origin + QPointF(10 * w, 0), QSizeF(4 * w, h)).toRect());
    EXPECT_NE(regular_cells, italic_cells);

    // A changed run repaints its row in place: the same row element, the underline gone.
    underlined.text = "abd";
    underlined.underline = false;
    first->set_rows({blank_bg, underlined});
    seen = shot();
    EXPECT_EQ(ui.find_all("terminal_row").first(), rows[0]);
    EXPECT_EQ(rows[0]->property("text").toString(), "  abd");
    EXPECT_EQ(seen.at(2 * w + 1, 2 * h - 2), 0x1e1e1eu);
    // Moving a slot moves its row, painted as before.
    ui.window.set_terminal_slots({3, 0});
    seen = shot();
    EXPECT_EQ(ui.in_view(rows[0]).y(), 3 * h);
    EXPECT_EQ(seen.at(w, 3 * h + h / 2), 0x2472c8u);
    EXPECT_EQ(seen.at(w, h + h / 2), 0x1e1e1eu);
}

TEST_P(TerminalRows, AWideCharacterIsCentredOnItsTwoCells) {
    TerminalWindow &ui = *ui_;
    auto row = ui.row_of({run(QString::fromUtf8("\u4e2d"), 0, 2), run("x", 2, 1)});
    ui.window.set_terminal_rows({{row}});
    ui.window.set_terminal_slots({});  // a slot with no entry is drawn at the top
    const double w = ui.cell_w(), h = ui.cell_h();
    const Shot seen = shot();
    EXPECT_NEAR(seen.ink_centre({0, 0, 2 * w, h}), w, w / 3);
    EXPECT_NEAR(seen.ink_centre({2 * w, 0, w, h}), 2.5 * w, w / 3);
}

// Whichever font draws a character (the main face in its style, or a fallback with another
// advance, ascent and line height), it sits in its own cells on the main face's baseline.
TEST_P(TerminalRows, EveryCharacterIsDrawnInItsCellsWhateverFontDrawsIt) {
    TerminalWindow &ui = *ui_;
    struct Line {
        const char *text;
        bool bold = false, italic = false;
    };
    // Ideographs, emoji and a letter the main face lacks, each between bars that line up with the
    // bars of the plain line above it in the same style; underscores beside ideographs.
    const std::vector<Line> lines = {
        {"|0123456789|"},
        {"|\u65e5\u672c\u8a9e\u56db\u4e94|"},
        {"|\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600|"},
        {"|\u01c5\u01c5\u01c5\u01c5\u01c5\u01c5\u01c5\u01c5\u01c5\u01c5|"},
        {"|0123456789|", true},
        {"|\u65e5\u672c\u8a9e\u56db\u4e94|", true},
        {"|0123456789|", false, true},
        {"|\u65e5\u672c\u8a9e\u56db\u4e94|", false, true},
        {"my_file_abcd.txt"},
        {"my_file_\u65e5\u672c.txt"},
    };
    std::vector<TermRow> rows;
    QVariantList at_rows;
    for (const Line &line : lines) {
        const QString text = QString::fromUtf8(line.text);
        int cols = 0;
        for (const uint ch : text.toUcs4()) cols += ch >= 0x3000 ? 2 : 1;
        TermRun drawn = run(text, 0, cols);
        drawn.bold = line.bold;
        drawn.italic = line.italic;
        at_rows.push_back(int(rows.size()));
        rows.push_back({ui.row_of({drawn})});
    }
    ui.window.set_terminal_rows(rows);
    ui.window.set_terminal_slots(at_rows);
    const double w = ui.cell_w(), h = ui.cell_h();
    const Shot seen = shot();
    // The middle of a cell: its own character's ink, where no neighbour's slant reaches.
    const auto middle = [&](int col, int row) { return seen.part({(col + 0.25) * w, row * h, w / 2, h}); };

    struct Same {
        int row, like_row;
        std::vector<int> cols;
    };
    for (const Same &same : {Same{1, 0, {0, 11}}, Same{2, 0, {0, 11}}, Same{3, 0, {0, 11}},
                             Same{5, 4, {0, 11}}, Same{7, 6, {0, 11}}, Same{9, 8, {2, 7, 12, 13, 14, 15}}}) {
        for (const int col : same.cols) {
            EXPECT_GT(seen.lit({col * w, same.like_row * h, w, h}), 4) << same.like_row << " " << col;
            EXPECT_TRUE(middle(col, same.row) == middle(col, same.like_row))
                << "row " << same.row << " col " << col << ": ink centre "
                << seen.ink_centre({col * w, same.row * h, w, h}) << " where row " << same.like_row << " has "
                << seen.ink_centre({col * w, same.like_row * h, w, h});
        }
    }
    // An underscore lies in the bottom of its cell, above the row's edge.
    EXPECT_EQ(seen.lit({2 * w, 9 * h, w, h / 2}), 0);
    EXPECT_GT(seen.lit({2 * w, 9 * h + h / 2, w, h / 2}), 4);
    // A wide character fills its two cells, a narrow one its cell, whatever its own advance.
    for (const int row : {1, 2, 5})
        for (int pair = 0; pair < 5; ++pair)
            EXPECT_NEAR(seen.ink_centre({(1 + 2 * pair) * w, row * h, 2 * w, h}), (2 + 2 * pair) * w, w / 3)
                << row << " " << pair;
    for (int col = 1; col <= 10; ++col)
        EXPECT_NEAR(seen.ink_centre({col * w, 3 * h, w, h}), (col + 0.5) * w, w / 4) << col;
}

INSTANTIATE_TEST_SUITE_P(Renderers, TerminalRows, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Software" : "Platform"; });

TEST(TerminalView, CursorSelectionBannerAndScrollbar) {
    TerminalWindow ui;
    const double w = ui.cell_w(), h = ui.cell_h();
    const double vw = ui.terminal()->width(), vh = ui.terminal()->height();
    ui.window.set_terminal_cursor_col(2);
    ui.window.set_terminal_cursor_row(3);
    ui.settle();
    QQuickItem *cursor = ui.find("terminal_cursor");
    EXPECT_EQ(ui.in_view(cursor), QRectF(2 * w, 3 * h, w, h));
    EXPECT_DOUBLE_EQ(cursor->opacity(), 0.6);
    ui.window.set_terminal_cursor_cols(2);  // on a wide character
    ui.settle();
    EXPECT_EQ(ui.in_view(cursor), QRectF(2 * w, 3 * h, 2 * w, h));
    ui.window.set_terminal_cursor_visible(false);
    ui.settle();
    EXPECT_FALSE(cursor->isVisible());

    ui.window.set_terminal_selection({{1, 4, 0}, {0, 0, 2}});
    ui.settle();
    const auto rects = ui.find_all("selection_rect");
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(ui.in_view(rects[0]), QRectF(w, 0, 4 * w, h));
    EXPECT_DOUBLE_EQ(rects[0]->opacity(), 0.5);
    ui.window.set_terminal_selection({});
    ui.settle();
    EXPECT_TRUE(ui.find_all("selection_rect").isEmpty());

    EXPECT_EQ(ui.find("banner_bar"), nullptr);
    ui.window.set_terminal_banner("Connection closed.");
    ui.settle();
    QQuickItem *bar = ui.find("banner_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ui.in_view(bar), QRectF(0, vh - (h + 10), vw, h + 10));
    // A longer message wraps and the bar grows to show all of it.
    ui.window.set_terminal_banner(QString(400, 'b'));
    ui.settle();
    QQuickItem *banner_text = ui.find("banner_text");
    EXPECT_FALSE(banner_text->property("truncated").toBool());
    const int lines = banner_text->property("lineCount").toInt();
    EXPECT_GT(lines, 1);
    EXPECT_GE(bar->height(), lines * h + 10 - 1);
    EXPECT_EQ(ui.in_view(bar).bottom(), vh);
    ui.window.set_terminal_banner(QString());
    ui.settle();
    EXPECT_EQ(ui.find("banner_bar"), nullptr);

    ui.window.set_terminal_scroll_history(270);
    ui.settle();
    EXPECT_EQ(ui.find("scrollbar_thumb"), nullptr);
    ui.window.set_terminal_scroll_offset(135);
    ui.settle();
    QQuickItem *thumb = ui.find("scrollbar_thumb");
    ASSERT_NE(thumb, nullptr);
    const double rows = std::floor(vh / h);
    const double thumb_h = std::max(24.0, vh * rows / (270 + rows));
    EXPECT_NEAR(thumb->height(), thumb_h, 0.01);
    EXPECT_NEAR(ui.in_view(thumb).y(), 0.5 * (vh - thumb_h), 0.01);
    EXPECT_EQ(ui.in_view(thumb).x(), vw - 9);
    ui.window.set_terminal_scroll_history(0);
    ui.settle();
    EXPECT_EQ(ui.find("scrollbar_thumb"), nullptr);
}

TEST(TerminalView, KeysAreSentOrTakenAsShortcuts) {
    TerminalWindow ui;
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    ui.press(Qt::Key_A);
    ui.press(Qt::Key_C, ctrl);
    ui.press(Qt::Key_A, ctrl | shift);
    ui.press(Qt::Key_Escape);
    ui.press(Qt::Key_Tab);
    ui.press(Qt::Key_Backtab, shift);
    ui.press(Qt::Key_Return);
    ui.press(Qt::Key_Up);
    ui.press(Qt::Key_F5);
    ui.press(Qt::Key_Backspace);
    ui.press(Qt::Key_Equal, ctrl);
    const std::vector<KeyCall> want = {
        {"a", false, false, false, false},
        {"c", true, false, false, false},
        {"A", true, false, true, false},
        {"\x1b", false, false, false, false},
        {"\t", false, false, false, false},
        {"\x19", false, false, true, false},
        {"\r", false, false, false, false},
        {QString(QChar(0xF700)), false, false, false, false},
        {QString(QChar(0xF708)), false, false, false, false},
        {"\b", false, false, false, false},
        {"=", true, false, false, false},
    };
    EXPECT_EQ(ui.keys, want);
    EXPECT_TRUE(ui.events.isEmpty());
    EXPECT_NE(ui.view(), nullptr) << "Tab keeps the focus in the terminal";

    ui.keys.clear();
    ui.press(Qt::Key_C, ctrl | shift);
    ui.press(Qt::Key_V, ctrl | shift);
    ui.press(Qt::Key_Plus, ctrl | shift);
    ui.press(Qt::Key_Minus, ctrl | shift | Qt::KeypadModifier);
    ui.press(Qt::Key_ParenRight, ctrl | shift);
    EXPECT_TRUE(ui.keys.empty());
    EXPECT_EQ(ui.events, QStringList({"copy", "paste", "zoom 1", "zoom -1", "zoom 0"}));
    // Ctrl+_ takes Shift on most layouts, and is the terminal's, not a zoom.
    ui.press(Qt::Key_Underscore, ctrl | shift);
    EXPECT_EQ(ui.keys, std::vector<KeyCall>({{"_", true, false, true, false}}));
    EXPECT_EQ(ui.events.size(), 5);
    ui.press(Qt::Key_Escape, ctrl | shift);
    EXPECT_EQ(ui.events.last(), "switch -1");
    EXPECT_EQ(ui.view(), nullptr);
}

// Qt's input contexts finish a dead-key sequence, and an input method its text, only for an item
// that accepts input methods; the text comes as typed, with no modifiers.
TEST(TerminalView, TakesTheTextAnInputMethodCommitsAsTyped) {
    TerminalWindow ui;
    ui.window.set_terminal_cursor_col(4);
    ui.window.set_terminal_cursor_row(2);
    ui.settle();
    QObject *focus = QGuiApplication::focusObject();
    ASSERT_EQ(focus, ui.find("terminal_focus", ui.terminal()));
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(focus, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    EXPECT_EQ(query.value(Qt::ImCursorRectangle).toRectF(),
              QRectF(4 * ui.cell_w(), 2 * ui.cell_h(), ui.cell_w(), ui.cell_h()));

    for (const QString &text : {QStringLiteral("\u00ea"), QString(), QStringLiteral("\u4e2d\u6587")}) {
        QInputMethodEvent commit(QStringLiteral("\u4e2d"), {});
        commit.setCommitString(text);
        QCoreApplication::sendEvent(focus, &commit);
    }
    ui.settle();
    EXPECT_EQ(ui.keys, std::vector<KeyCall>({{"\u00ea", false, false, false, false},
                                             {"\u4e2d\u6587", false, false, false, false}}));
}

TEST(TerminalView, PointerAndWheel) {
    TerminalWindow ui;
    const QPoint origin = ui.terminal()->mapToScene(QPointF()).toPoint();
    const QPoint at = origin + QPoint(40, 30);
    QTest::mouseMove(ui.quick(), at);
    ui.settle();
    EXPECT_TRUE(ui.events.isEmpty()) << "moving without a button reports nothing";
    QTest::mouseClick(ui.quick(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseClick(ui.quick(), Qt::MiddleButton, Qt::NoModifier, at);
    ui.settle();
    EXPECT_TRUE(ui.events.isEmpty());
    QTest::mousePress(ui.quick(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(ui.quick(), at + QPoint(20, 0));
    QTest::mouseRelease(ui.quick(), Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 0));
    ui.settle();
    EXPECT_EQ(ui.events, QStringList({"down 40 30", "drag 60 30", "up"}));
    ui.events.clear();
    ui.wheel(at, 120);
    ui.wheel(at, -120, Qt::ControlModifier);
    EXPECT_EQ(ui.events, QStringList({"wheel 120 0", "wheel -120 1"}));
    EXPECT_EQ(ui.window.get_terminal_font_size(), 15) << "the view does not zoom by itself";
}

// The window tells the area the terminal fills before any SSH tab is shown, so that a new tab's
// ssh starts at that size, and follows the window.
TEST(TerminalView, TheWindowTellsItsAreaAlsoWithNoSshTabShown) {
    UiHarness ui;
    ui.settle(50);
    ASSERT_EQ(ui.find("view_TerminalView")->property("item").value<QQuickItem *>(), nullptr);
    const QSizeF before = ui.window.get_terminal_area();
    EXPECT_GT(before.width(), 0);
    EXPECT_GT(before.height(), 0);
    ui.quick()->resize(ui.quick()->width() + 30, ui.quick()->height() + 40);
    ui.settle();
    EXPECT_EQ(ui.window.get_terminal_area(), before + QSizeF(30, 40));

    ui.window.set_active_connection_tab(1000000);
    ui.settle();
    QQuickItem *view = ui.find("view_TerminalView")->property("item").value<QQuickItem *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QSizeF(view->width(), view->height()), ui.window.get_terminal_area());
}

TEST(TerminalView, TheCellFollowsTheFontSize) {
    TerminalWindow ui;
    const double w = ui.cell_w(), h = ui.cell_h();
    EXPECT_NEAR(w, ui.window.get_terminal_probe_w() / 80, 1e-9);
    EXPECT_EQ(h, ui.window.get_terminal_probe_h());
    ui.window.set_terminal_font_size(30);
    ui.settle();
    EXPECT_GT(ui.cell_w(), 1.8 * w);
    EXPECT_GT(ui.cell_h(), 1.6 * h);
    EXPECT_NEAR(ui.cell_w(), ui.window.get_terminal_probe_w() / 80, 1e-9);
}

}  // namespace
