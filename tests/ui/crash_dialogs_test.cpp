/*
 * Drives the help and consent dialogs through a UiHarness with simulated clicks and keys, then
 * checks the window's properties, the items shown and the callbacks raised. Each fixture registers
 * its callbacks and opens its dialog in SetUp, so a test body starts with the dialog on screen.
 * Callbacks record into fixture members, which lets a test check how often and in what order
 * values arrived as well as the final state.
 */
#include <gtest/gtest.h>

#include "ui_harness.h"

namespace {

// The ModernButton with this label under `under`.
QQuickItem *button(UiHarness &ui, QQuickItem *under, const QString &label) {
    // The label is read from the parent of each item named "root", and that parent is returned.
    // The first match wins; without one the result is null.
    for (auto *face : ui.find_all("root", under))
        if (face->parentItem()->property("text").toString() == label) return face->parentItem();
    return nullptr;
}

// Every text shown under `under`, in tree order.
QStringList texts(QQuickItem *under) {
    QStringList out;
    // Having a textFormat property is what marks an item as text. Hidden text is skipped, and so
    // is text inside a hidden parent, since isVisible() is false there too.
    if (under->metaObject()->indexOfProperty("textFormat") >= 0 && under->isVisible())
        out << under->property("text").toString();
    for (auto *child : under->childItems()) out << texts(child);
    return out;
}

class HelpDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ui.window.set_app_version("0.4.1-beta.2");
        ui.window.set_diagnostics_path("/home/demo/.local/share/quintaris/crash.log");
        ui.window.on_crash_reporting_changed([this](bool enabled) { raised.push_back(enabled); });
        ui.window.on_switch_tab([this](int) { switched = true; });
        ui.click(ui.find("help-ta"));
    }
    // Looked up afresh on each call, so a null result means the dialog is closed.
    QQuickItem *dialog() { return ui.find("help-backdrop-ta"); }
    bool check_mark_shown() { return ui.find("crash_check_mark")->isVisible(); }

    UiHarness ui;
    std::vector<bool> raised;
    bool switched = false;
};

TEST_F(HelpDialogTest, ShowsTheVersionAndTheCrashLogPath) {
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
    EXPECT_EQ(ui.find("help_version")->property("text").toString(), "Version 0.4.1-beta.2");
    EXPECT_EQ(ui.find("help_path")->property("text").toString(),
              "/home/demo/.local/share/quintaris/crash.log");
    const QStringList shown = texts(ui.find("overlay_HelpDialog"));
    for (const char *expected : {"Quintaris", "Keyboard & session", "Diagnostics",
                                 "Send diagnostic crash reports to help improve Quintaris", "Close"})
        EXPECT_TRUE(shown.contains(expected)) << expected;
}

TEST_F(HelpDialogTest, TheRowFlipsTheSwitchAndRaisesTheNewValue) {
    EXPECT_FALSE(check_mark_shown());
    auto *row = ui.find("crash_row_ta");
    ui.click(row);
    EXPECT_TRUE(ui.window.get_crash_reporting_enabled());
    EXPECT_TRUE(check_mark_shown());
    // The label's far end toggles like the box does.
    const QPointF label_end = row->mapToScene(QPointF(row->width() - 4, row->height() / 2));
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, label_end.toPoint());
    ui.settle();
    EXPECT_FALSE(ui.window.get_crash_reporting_enabled());
    // One entry per click: the first turned the switch on, the second off.
    EXPECT_EQ(raised, (std::vector<bool>{true, false}));

    ui.window.set_crash_reporting_enabled(true);
    ui.settle();
    EXPECT_TRUE(check_mark_shown());
    EXPECT_EQ(raised.size(), 2u) << "a change made elsewhere raises nothing";
}

TEST_F(HelpDialogTest, WithNowhereToSendReportsTheSwitchSaysSoAndDoesNothing) {
    ui.window.set_crash_reporting_available(false);
    ui.settle();
    EXPECT_EQ(ui.find("crash_label")->property("text").toString(),
              "Crash reporting is not available in this build");
    ui.click(ui.find("crash_row_ta"));
    EXPECT_FALSE(ui.window.get_crash_reporting_enabled());
    EXPECT_FALSE(check_mark_shown());
    EXPECT_TRUE(raised.empty());
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(HelpDialogTest, OnlyCloseClosesIt) {
    ui.click(ui.find("insp-ta"));  // under the dimmed area
    ui.key(Qt::Key_Escape);
    // Checked before Close is clicked, as that button exists only while the dialog is open.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(switched) << "a click on the dimmed area reached the window below";
    ui.click(button(ui, ui.find("overlay_HelpDialog"), "Close"));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(raised.empty());
}

class ConsentDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ui.window.on_consent_response([this](bool allow) {
            answers.push_back(allow);
            // Sampled inside the callback, which is the only moment that tells hiding before
            // reporting from hiding after it.
            visible_when_answered = ui.window.get_consent_prompt_visible();
        });
        ui.window.set_consent_prompt_visible(true);
        ui.settle();
    }
    QQuickItem *overlay() { return ui.find("overlay_ConsentDialog"); }

    UiHarness ui;
    std::vector<bool> answers;
    // Starts true so that the first case fails if the callback never runs.
    bool visible_when_answered = true;
};

TEST_F(ConsentDialogTest, EachAnswerHidesTheDialogThenReportsIt) {
    struct Case {
        const char *how;
        bool allow;
    };
    for (auto [how, allow] : {Case{"Allow crash reports", true}, Case{"No thanks", false},
                              Case{"Escape", false}, Case{"Shift+Escape", false}}) {
        // Each answer hides the dialog, so every round shows it again and drops the previous
        // round's answer. The comparison below then demands exactly one answer: {true} for the
        // first case, {false} for the rest.
        answers.clear();
        ui.window.set_consent_prompt_visible(true);
        ui.settle();
        ASSERT_NE(ui.find("consent-fs"), nullptr) << how;
        EXPECT_TRUE(ui.find("consent-fs")->hasActiveFocus()) << how;
        // For the first two cases this text is also the label of the button to click.
        const QString action = how;
        if (action == "Escape")
            ui.key(Qt::Key_Escape);
        else if (action == "Shift+Escape")
            ui.key(Qt::Key_Escape, Qt::ShiftModifier);
        else
            ui.click(button(ui, overlay(), action));
        EXPECT_EQ(answers, std::vector<bool>{allow}) << how;
        EXPECT_FALSE(visible_when_answered) << how;
        EXPECT_EQ(ui.find("consent-fs"), nullptr) << how;
    }
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

TEST_F(ConsentDialogTest, ReturnAndClicksBesideTheCardDoNothing) {
    bool switched = false;
    ui.window.on_switch_tab([&](int) { switched = true; });
    // Neither key may count as consent, even though the dialog takes the keyboard focus when it
    // opens.
    ui.key(Qt::Key_Return);
    ui.key(Qt::Key_Space);
    ui.click(ui.find("insp-ta"));  // under the dimmed area
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(switched);
    EXPECT_NE(ui.find("consent-fs"), nullptr);
    const QStringList shown = texts(overlay());
    EXPECT_TRUE(shown.contains("Help improve Quintaris"));
    EXPECT_TRUE(shown.contains("No thanks"));
}

}  // namespace
