/*
 * Drives the certificate trust prompt and the connection error dialog in a real Qt Quick window
 * and checks their texts, layout, colours, keyboard handling and answers. Each fixture owns a
 * UiHarness, records what the window's callbacks report, and opens its dialog by setting window
 * properties; the tests then look parts up by name and send key, mouse and wheel events. The
 * harness is settled after a change before the items are read. Dialog lookups give null while a
 * dialog is closed, and the tests use that to tell open from closed. Key timestamps are made up by
 * the tests and run apart from real time, so a keystroke's timing and the prompt's own timers can
 * be steered separately.
 */
#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "ui_harness.h"

namespace {

// The item must not be null. A property that does not exist gives an empty string, so a comparison
// with "" alone does not prove that the property is there.
QString text_of(QQuickItem *item) { return item->property("text").toString(); }
// Yields an invalid colour when the property is missing or holds no colour, which differs from
// each colour the tests expect.
QColor colour_of(QQuickItem *item, const char *property = "color") {
    return item->property(property).value<QColor>();
}

// A key event on the window at `at` ms of the events' clock; true when it was consumed. A repeat
// is an event the platform marks as one of a held key.
bool key_event(UiHarness &ui, QEvent::Type type, Qt::Key key, unsigned long at, bool repeat = false,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, key, modifiers, QString(), repeat);
    event.setTimestamp(at);
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and its accepted flag can still be read after settling.
    QCoreApplication::sendEvent(ui.quick(), &event);
    ui.settle();
    return event.isAccepted();
}

// A keystroke as a hand makes it, a while after the one before: true when the press was consumed.
bool press(UiHarness &ui, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Shared by all tests in the process and never reset, so timestamps only grow. The first press
    // is stamped 1000 and its release 1080, the next press 2000: a gap of 920 ms, long enough for
    // the trust prompt to see a new keystroke.
    static unsigned long clock = 0;
    clock += 1000;
    const bool consumed = key_event(ui, QEvent::KeyPress, key, clock, false, modifiers);
    // Sent even if the press has just closed the dialog, so that no key stays down for the next
    // case. Its result is ignored; only the press counts as consumed.
    key_event(ui, QEvent::KeyRelease, key, clock + 80, false, modifiers);
    return consumed;
}

QQuickItem *loaded(UiHarness &ui, const char *loader) {
    // Two things give null here: no loader of that name, or a loader that holds nothing at the
    // moment. Tests that expect null to mean "closed" rely on the second.
    auto *item = ui.find(loader);
    return item ? item->property("item").value<QQuickItem *>() : nullptr;
}

class TrustPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ui.window.on_cert_prompt_response([this](int code) {
            // The visibility is sampled inside the callback, because after the call it would no
            // longer show whether the prompt was hidden before or after it answered.
            answers.push_back(code);
            visible_when_answered.push_back(ui.window.get_cert_prompt_visible());
        });
    }

    // Fills the prompt the way the bridge does, visibility last.
    QQuickItem *show(bool changed, bool proven_renewal, bool trust_always = false, int seconds = 120) {
        // Setting visibility last means the prompt opens with its data complete. Tests that need a
        // freshly opened prompt set visibility to false before calling this, since a prompt that
        // is already open is only updated in place.
        ui.window.set_cert_prompt_host("rdp.example:3389");
        ui.window.set_cert_prompt_fingerprint("AB:CD:EF");
        ui.window.set_cert_prompt_subject("CN=rdp.example");
        ui.window.set_cert_prompt_issuer("CN=Example CA");
        ui.window.set_cert_prompt_changed(changed);
        ui.window.set_cert_prompt_issuer_matches_previous(proven_renewal);
        ui.window.set_cert_prompt_trust_always(trust_always);
        ui.window.set_cert_prompt_seconds_left(seconds);
        ui.window.set_cert_prompt_visible(true);
        ui.settle();
        return prompt();
    }

    // Lets the first second of the question pass, after which keys answer it.
    void let_keys_answer() {
        auto *delay = prompt()->findChild<QObject *>("cert_key_delay");
        // A failed assertion leaves only this helper, not the calling test. The prompt must
        // already be open, as the line above dereferences it.
        ASSERT_NE(delay, nullptr);
        // Emits the timer's signal by hand instead of waiting for a real second, which keeps the
        // table-driven tests fast.
        QMetaObject::invokeMethod(delay, "triggered");
        ui.settle();
    }

    // Looked up afresh on each call: a prompt that was closed and shown again may be another item,
    // so a pointer kept across hiding must not be used.
    QQuickItem *prompt() { return loaded(ui, "overlay_CertificateTrustDialog"); }
    // The search starts at the prompt because the error dialog also has a part named "card".
    QQuickItem *part(const char *name) { return ui.find(name, prompt()); }

    UiHarness ui;
    std::vector<int> answers;
    // Runs parallel to answers: entry i is the prompt's visibility at the moment answer i arrived.
    std::vector<bool> visible_when_answered;
};

}  // namespace

TEST_F(TrustPrompt, TitleAndMessageFollowTheKindOfCertificate) {
    struct Case {
        bool changed, proven_renewal;
        const char *title, *message;
    };
    // The renewal flag matters only together with changed: the first two cases differ in that flag
    // and still expect the same texts.
    const Case cases[] = {
        {false, false, "Verify certificate",
         "The identity of \"rdp.example:3389\" can't be verified \u2014 its certificate is not from a "
         "trusted "
         "authority. Connect anyway?"},
        {false, true, "Verify certificate",
         "The identity of \"rdp.example:3389\" can't be verified \u2014 its certificate is not from a "
         "trusted "
         "authority. Connect anyway?"},
        {true, false, "Certificate has changed",
         "The certificate for \"rdp.example:3389\" has changed since you last connected. This can be a "
         "routine "
         "server update, but it can also indicate interception. Connect anyway?"},
        {true, true, "Certificate renewed",
         "\"rdp.example:3389\" presented a renewed certificate from the same certificate authority as before "
         "\u2014 expected for hosts that reissue certificates regularly (e.g. Entra-joined machines). Review "
         "the "
         "details below, then connect."},
    };
    for (const auto &c : cases) {
        ui.window.set_cert_prompt_visible(false);
        ASSERT_NE(show(c.changed, c.proven_renewal), nullptr);
        // The expected texts contain an em dash, which is several bytes in UTF-8, so they are
        // decoded explicitly.
        EXPECT_EQ(text_of(part("cert_title")), QString::fromUtf8(c.title));
        EXPECT_EQ(text_of(part("cert_message")), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(text_of(part("cert_subject")), "Subject: CN=rdp.example");
    EXPECT_EQ(text_of(part("cert_issuer")), "Issuer: CN=Example CA");
    EXPECT_EQ(text_of(part("cert_fingerprint")), "SHA-256: AB:CD:EF");

    // Peer texts are never read as markup.
    ui.window.set_cert_prompt_subject("<b>CN=x</b>");
    // The prompt stays open here; the new subject has to reach it through the property alone.
    ui.settle();
    for (const char *name :
         {"cert_title", "cert_message", "cert_subject_value", "cert_issuer_value", "cert_fingerprint_value"})
        EXPECT_EQ(part(name)->property("textFormat").toInt(), int(Qt::PlainText)) << name;
    EXPECT_EQ(text_of(part("cert_subject_value")), "<b>CN=x</b>");

    // A value that wraps goes on beside its label: no line of it starts where a label does.
    ui.window.set_cert_prompt_subject(QString("CN=") + QString(70, 'x') + " Issuer: CN=Corp Root CA");
    ui.settle();
    QQuickItem *subject = part("cert_subject_value");
    // The subject is 97 characters long and carries text that looks like an issuer row. If its
    // second line began at the label column, a peer could fake that row; the checks below pin the
    // values to one shared column right of the labels.
    EXPECT_EQ(subject->property("lineCount").toInt(), 2);
    EXPECT_GT(subject->x(), 0);
    EXPECT_EQ(subject->x(), part("cert_issuer_value")->x());
    EXPECT_EQ(subject->x(), part("cert_fingerprint_value")->x());
}

TEST_F(TrustPrompt, CountdownTurnsRedUnderAMinuteAndStopsAtZero) {
    show(false, false);
    auto *line = part("cert_countdown_line");
    const QColor grey("#707077"), red("#ff3b30");
    struct Case {
        int seconds;
        const char *text;
        QColor colour;
        int weight;
    };
    // The limits are tested from both sides: 60 is still grey and normal weight, 59 is red and
    // bold. Zero and below share the expired text, so -4 never shows as a negative count.
    const Case cases[] = {
        {120, "This prompt expires in 120s", grey, 400}, {60, "This prompt expires in 60s", grey, 400},
        {59, "This prompt expires in 59s", red, 700},    {1, "This prompt expires in 1s", red, 700},
        {0, "This prompt has expired.", red, 700},       {-4, "This prompt has expired.", red, 700},
    };
    for (const auto &c : cases) {
        ui.window.set_cert_prompt_seconds_left(c.seconds);
        ui.settle();
        EXPECT_EQ(text_of(line), c.text);
        EXPECT_EQ(colour_of(line), c.colour) << c.seconds;
        EXPECT_EQ(line->property("font").value<QFont>().weight(), c.weight) << c.seconds;
    }

    // The first tick comes a second after the prompt shows; ticks never go below zero.
    ui.window.set_cert_prompt_visible(false);
    // Showing the prompt again restarts its timer. After 700 ms no tick may have come; after 1200
    // ms exactly one has, taking 120 to 119, with the second not due before 2000 ms.
    show(false, false);
    ui.settle(700);
    EXPECT_EQ(ui.window.get_cert_prompt_seconds_left(), 120);
    ui.settle(500);
    EXPECT_EQ(ui.window.get_cert_prompt_seconds_left(), 119);
    // Fetched only now, because the prompt was hidden and shown again since the start of the test.
    auto *timer = prompt()->findChild<QObject *>("cert_countdown");
    ASSERT_NE(timer, nullptr);
    ui.window.set_cert_prompt_seconds_left(1);
    // Three ticks from 1: the first gives 0, and the other two must leave it there.
    for (int tick = 0; tick < 3; ++tick) QMetaObject::invokeMethod(timer, "triggered");
    ui.settle();
    EXPECT_EQ(ui.window.get_cert_prompt_seconds_left(), 0);
    EXPECT_NE(prompt(), nullptr) << "the prompt neither answers nor closes by itself";
    EXPECT_TRUE(answers.empty());
}

TEST_F(TrustPrompt, EachWayOfAnsweringGivesItsCodeOnceAfterHiding) {
    enum Action { CLICK_CANCEL, CLICK_CONNECT, KEY };
    struct Case {
        const char *what;
        bool changed;
        bool tick_box;  // toggled by a click on the check box row before answering
        Action action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> expected;
    };
    // The codes are 0 for refusing, 1 for connecting with the box ticked and 2 for connecting
    // without it. An empty list means the key must not answer at all: Return never accepts a
    // changed certificate, ticked or not, while the Connect button still does.
    const Case cases[] = {
        {"Cancel", false, false, CLICK_CANCEL, Qt::Key_unknown, {}, {0}},
        {"Cancel with the box ticked", false, true, CLICK_CANCEL, Qt::Key_unknown, {}, {0}},
        {"Escape", true, true, KEY, Qt::Key_Escape, Qt::NoModifier, {0}},
        {"Shift+Escape", false, false, KEY, Qt::Key_Escape, Qt::ShiftModifier, {0}},
        {"Connect", false, false, CLICK_CONNECT, Qt::Key_unknown, {}, {2}},
        {"Connect ticked", false, true, CLICK_CONNECT, Qt::Key_unknown, {}, {1}},
        {"Connect on a changed certificate", true, false, CLICK_CONNECT, Qt::Key_unknown, {}, {2}},
        {"Connect ticked on a changed certificate", true, true, CLICK_CONNECT, Qt::Key_unknown, {}, {1}},
        {"Return", false, false, KEY, Qt::Key_Return, Qt::NoModifier, {2}},
        {"Return ticked", false, true, KEY, Qt::Key_Return, Qt::NoModifier, {1}},
        {"keypad Enter", false, false, KEY, Qt::Key_Enter, Qt::KeypadModifier, {2}},
        {"Ctrl+Return", false, true, KEY, Qt::Key_Return, Qt::ControlModifier, {1}},
        {"Return on a changed certificate", true, false, KEY, Qt::Key_Return, Qt::NoModifier, {}},
        {"Return ticked on a changed certificate", true, true, KEY, Qt::Key_Return, Qt::NoModifier, {}},
        {"another key", false, false, KEY, Qt::Key_A, Qt::NoModifier, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are cleared for each case, so a second answer to one action would show up
        // as an extra entry.
        answers.clear();
        visible_when_answered.clear();
        ui.window.set_cert_prompt_visible(false);
        show(c.changed, false);
        if (c.tick_box) {
            // show() has just opened the prompt with the box clear, so a single click ticks it.
            ui.click(part("cert_trust_ta"));
            ASSERT_TRUE(ui.window.get_cert_prompt_trust_always());
            EXPECT_TRUE(part("cert_check_mark")->isVisible());
            EXPECT_EQ(colour_of(part("cert_check_box")), QColor("#0a84ff"));
        }
        // Starts as true so that the last check of the loop passes for clicks, which have no
        // consumed result.
        bool consumed = true;
        if (c.action == KEY) {
            // Keys are refused during the first second, so without this the cases that expect an
            // answer would fail, and those that expect none would pass for the wrong reason.
            // Clicks need no such wait.
            let_keys_answer();
            consumed = press(ui, c.key, c.modifiers);
        } else  // at once
            ui.click(part(c.action == CLICK_CANCEL ? "cert_cancel" : "cert_connect"));
        EXPECT_EQ(answers, c.expected);
        // Comparing with a vector of matching size checks the number of answers as well as the
        // hidden state at each of them.
        EXPECT_EQ(visible_when_answered, std::vector<bool>(c.expected.size(), false))
            << "hidden before answering";
        // The prompt must be gone exactly when an answer was expected; a refused key leaves it
        // open.
        EXPECT_EQ(prompt() == nullptr, !c.expected.empty());
        EXPECT_TRUE(consumed) << "a key the prompt refuses still goes no further than its frame";
    }
}

// The prompt can open while the user types in a session: a key meant for the session must not
// answer it, whether pressed in the question's first second or held since before it showed.
TEST_F(TrustPrompt, KeysAnswerOnlyAKeystrokeBegunOnceTheQuestionHasShownForASecond) {
    constexpr auto P = QEvent::KeyPress, R = QEvent::KeyRelease;
    struct Event {
        QEvent::Type type;
        // Milliseconds on the events' own clock. No real time passes between events beyond what
        // settling takes.
        unsigned long at;
        bool repeat = false;
    };
    struct Case {
        const char *what;
        Qt::Key key;
        // The first list is sent before the key delay is triggered, the second after it.
        std::vector<Event> first_second, later;
        std::vector<int> expected;
    };
    // What counts is the gap between a release and the next press. A release at 1040 and a press
    // at 1041 still belong to the held key, and so do the 20 ms gaps of the key struck every 40
    // ms, whereas a release at 1030 and a press at 1300 leave 270 ms and begin a new keystroke,
    // which answers.
    const Case cases[] = {
        {"a keystroke in the first second", Qt::Key_Return, {{P, 200}, {R, 280}}, {}, {}},
        {"held since before, its repeats marked",
         Qt::Key_Return,
         {{R, 500, true}, {P, 500, true}},
         {{R, 1000, true}, {P, 1000, true}, {R, 1040, true}, {P, 1040, true}},
         {}},
        // X's own auto-repeat: each repeat a release and a press at one instant, not always marked.
        {"held since before, X's repeats unmarked",
         Qt::Key_Return,
         {{R, 960}, {P, 960}},
         {{R, 1000}, {P, 1000}, {R, 1040}, {P, 1041}, {R, 1080}, {P, 1080}},
         {}},
        {"held since before, repeats as presses alone",
         Qt::Key_Escape,
         {{P, 500}},
         {{P, 1000}, {P, 1040}},
         {}},
        {"struck every 40 ms",
         Qt::Key_Return,
         {{P, 900}, {R, 920}},
         {{P, 940}, {R, 960}, {P, 980}, {R, 1000}, {P, 1020}, {R, 1040}},
         {}},
        {"held since before, let go, pressed again",
         Qt::Key_Return,
         {{R, 500, true}, {P, 500, true}},
         {{R, 1000}, {P, 1000}, {R, 1030}, {P, 1300}, {R, 1380}},
         {2}},
        {"Escape held since before, let go, pressed again",
         Qt::Key_Escape,
         {{R, 500}, {P, 500}},
         {{R, 1030}, {P, 1300}, {R, 1380}},
         {0}},
        {"pressed in the first second, pressed again after it",
         Qt::Key_Return,
         {{P, 200}, {R, 280}},
         {{P, 1300}, {R, 1380}},
         {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        ui.window.set_cert_prompt_visible(false);
        show(false, false);
        for (const Event &e : c.first_second) key_event(ui, e.type, c.key, e.at, e.repeat);
        let_keys_answer();
        for (const Event &e : c.later) {
            // Once the prompt has answered and closed, the remaining events would go to the window
            // behind and fail the check below.
            if (!prompt()) break;
            // Only presses have to be consumed; a release may pass.
            EXPECT_TRUE(key_event(ui, e.type, c.key, e.at, e.repeat) || e.type == R)
                << "consumed, not passed on to the session behind";
        }
        EXPECT_EQ(answers, c.expected);
        EXPECT_EQ(prompt() == nullptr, !c.expected.empty());
    }

    // Another question shown in place starts its own second.
    answers.clear();
    ui.window.set_cert_prompt_visible(false);
    show(false, false);
    // Waits in real time instead of calling let_keys_answer(), because the test is about the
    // prompt's own timer being started again by the new host and fingerprint.
    ui.settle(1100);
    ui.window.set_cert_prompt_host("other.example:3390");
    ui.window.set_cert_prompt_fingerprint("12:34:56");
    ui.settle();
    // This press is 920 ms or more after any earlier release made by press(), so only the new
    // question's delay can be what refuses it. The same key succeeds after the next wait.
    press(ui, Qt::Key_Return);
    EXPECT_TRUE(answers.empty()) << "the new question took a key of its first second";
    ui.settle(1100);
    press(ui, Qt::Key_Return);
    EXPECT_EQ(answers, std::vector<int>{2});
}

TEST_F(TrustPrompt, ARenewalOpensTickedAndTheBoxToggles) {
    // The last argument opens the box ticked. Two clicks then clear it and tick it again, so
    // Connect must give 1.
    show(true, true, true);
    EXPECT_TRUE(part("cert_check_mark")->isVisible());
    ui.click(part("cert_trust_ta"));
    EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
    EXPECT_FALSE(part("cert_check_mark")->isVisible());
    EXPECT_EQ(colour_of(part("cert_check_box")), QColor("#ffffff"));
    ui.click(part("cert_trust_ta"));
    EXPECT_TRUE(ui.window.get_cert_prompt_trust_always());
    ui.click(part("cert_connect"));
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST_F(TrustPrompt, ClicksBesideTheControlsDoNothingAndReachNothingBehind) {
    // Serves as a marker: a click that got through to the sidebar could change the selection,
    // which is checked at the end.
    ui.window.set_selected_server_id(5);
    show(false, false);
    auto *card = part("card");
    EXPECT_EQ(card->size(), QSizeF(500, 416));
    // Centred in a window of 1000 by 700, which puts the card's corner at (250, 142). The point at
    // x = 100 below is therefore outside the card.
    EXPECT_EQ(card->position(), QPointF((1000 - 500) / 2.0, (700 - 416) / 2.0));
    const QPoint beside[] = {
        QPoint(100, 300),                                    // over the sidebar
        card->mapToScene(QPointF(10, 10)).toPoint(),         // the card's corner
        ui.centre_of(part("cert_details")),                  // the details box
        card->mapToScene(QPointF(250, 416 - 90)).toPoint(),  // between countdown and buttons
    };
    for (QPoint at : beside) {
        QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, at);
        ui.settle();
    }
    EXPECT_TRUE(answers.empty());
    EXPECT_NE(prompt(), nullptr);
    EXPECT_EQ(ui.window.get_selected_server_id(), 5) << "the sidebar behind took the click";
    // Sent while keys do not answer yet: even then Tab has to be consumed and the focus has to
    // stay in the prompt.
    EXPECT_TRUE(press(ui, Qt::Key_Tab));
    EXPECT_TRUE(part("cert-fs")->hasActiveFocus()) << "Tab left the prompt";
    let_keys_answer();
    EXPECT_TRUE(press(ui, Qt::Key_Escape)) << "the prompt still has the keyboard";
    EXPECT_EQ(answers, std::vector<int>{0});
}

TEST_F(TrustPrompt, ANewRequestUpdatesTheOpenPromptInPlace) {
    // The pointer is kept to prove later that the same item was updated, not replaced by a new
    // one.
    QQuickItem *first = show(false, false, false, 30);
    ui.window.set_cert_prompt_host("other.example:3390");
    ui.window.set_cert_prompt_changed(true);
    ui.window.set_cert_prompt_seconds_left(120);
    ui.settle();
    EXPECT_EQ(prompt(), first);
    EXPECT_EQ(text_of(part("cert_title")), "Certificate has changed");
    EXPECT_TRUE(text_of(part("cert_message")).contains("\"other.example:3390\""));
    EXPECT_EQ(text_of(part("cert_countdown_line")), "This prompt expires in 120s");
    EXPECT_TRUE(part("cert-fs")->hasActiveFocus());
    // With the first second over, the changed certificate is the only reason left for Return to be
    // refused.
    let_keys_answer();
    press(ui, Qt::Key_Return);
    EXPECT_TRUE(answers.empty()) << "the changed certificate now refuses Return";
    EXPECT_EQ(prompt(), first);
}

TEST_F(TrustPrompt, FollowsTheThemeAtOnce) {
    // Thirty seconds left puts the countdown in its red state, so the theme's red is checked
    // rather than its grey.
    show(false, false, false, 30);
    auto *card = part("card");
    struct Look {
        QColor card, title, message, details, countdown;
    };
    const Look light{"#ffffff", "#1d1d1f", "#5f5f66", "#ffffff", "#ff3b30"};
    const Look dark{"#1f1f22", "#f5f5f7", "#9d9da3", "#161618", "#ff453a"};
    // Dark comes first and light second, so the open prompt has to follow the switch back as well.
    // The card pointer taken above is used in both passes, so the prompt must not be rebuilt.
    for (bool is_dark : {true, false}) {
        ui.window.theme()->set_is_dark_value(is_dark);
        ui.settle();
        const Look &want = is_dark ? dark : light;
        EXPECT_EQ(colour_of(card), want.card);
        EXPECT_EQ(colour_of(part("cert_title")), want.title);
        EXPECT_EQ(colour_of(part("cert_message")), want.message);
        EXPECT_EQ(colour_of(part("cert_details")), want.details);
        EXPECT_EQ(colour_of(part("cert_countdown_line")), want.countdown);
    }
}

TEST_F(TrustPrompt, LongPeerTextsStayInsideTheCard) {
    show(true, true);
    ui.window.set_cert_prompt_host(QString(200, 'h') + ":3389");
    ui.window.set_cert_prompt_subject(QString(256, 's'));
    ui.window.set_cert_prompt_issuer(QString(256, 'i'));
    ui.window.set_cert_prompt_fingerprint(QString(95, 'f'));
    ui.settle();
    ui.screenshot("trust-prompt-long-texts.png");
    auto *card = part("card");
    for (const char *name : {"cert_title", "cert_message", "cert_details", "cert_trust_row",
                             "cert_countdown_line", "cert_cancel", "cert_connect"}) {
        // Maps the part's own rectangle into the card's coordinates, since parts may be nested at
        // different depths.
        const QRectF area = part(name)->mapRectToItem(card, QRectF(QPointF(), part(name)->size()));
        EXPECT_GE(area.top(), 28) << name;
        // The card keeps its height of 416 and a margin of 28, so parts must end by 388. The extra
        // half pixel allows for fractional layout positions.
        EXPECT_LE(area.bottom(), 416 - 28 + 0.5) << name;
        EXPECT_LE(area.right(), 500 - 28 + 0.5) << name;
    }
    // The button is 32 high and rests on the bottom margin at y = 356; long texts must not push it
    // down.
    EXPECT_EQ(part("cert_connect")->mapToItem(card, QPointF()).y(), 416 - 28 - 32);
}

class ErrorDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ui.window.on_switch_tab([this](int id) {
            switches.push_back(id);
            // The error text is captured during the call, which shows whether it was cleared
            // before the tab switch was requested.
            error_when_switched.push_back(ui.window.get_connection_error());
        });
    }

    QQuickItem *dialog() { return loaded(ui, "overlay_ConnectionErrorDialog"); }
    QQuickItem *part(const char *name) { return ui.find(name, dialog()); }

    void report(const QString &title, const QString &text) {
        // The title goes first because the text is what opens the dialog; in the other order it
        // could open under an old title.
        ui.window.set_connection_error_title(title);
        ui.window.set_connection_error(text);
        ui.settle();
    }

    UiHarness ui;
    std::vector<int> switches;
    QStringList error_when_switched;
};

TEST_F(ErrorDialog, ShowsWhileThereIsAnErrorText) {
    EXPECT_EQ(dialog(), nullptr);
    ui.window.set_connection_error_title("Session ended");
    ui.settle();
    EXPECT_EQ(dialog(), nullptr) << "a title alone opens nothing";

    // One space is enough to open the dialog: the text only has to be non-empty and is not
    // trimmed. An empty title is allowed too.
    report("", " ");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(text_of(part("err_title")), "");
    EXPECT_EQ(text_of(part("badge_glyph")), "!");

    report("Connection failed", "The server refused the certificate.");
    EXPECT_EQ(text_of(part("err_title")), "Connection failed");
    EXPECT_EQ(text_of(part("err_message")), "The server refused the certificate.");
    EXPECT_EQ(part("err_message")->property("textFormat").toInt(), int(Qt::PlainText));
    auto *card = part("card");
    // This is the size for a short message; longer ones make the card grow. Centring puts its
    // corner at (290, 245).
    EXPECT_EQ(card->size(), QSizeF(420, 210));
    EXPECT_EQ(card->position(), QPointF((1000 - 420) / 2.0, (700 - 210) / 2.0));
    EXPECT_EQ(part("err_message_area")->height(), 56);
    // Maps the button's top right corner, expected at (392, 150): 28 in from the right edge, and
    // 32 plus 28 up from the bottom.
    EXPECT_EQ(part("err_dismiss")->mapToItem(card, QPointF(part("err_dismiss")->width(), 0)),
              QPointF(420 - 28, 210 - 28 - 32));
}

TEST_F(ErrorDialog, EveryDismissalClearsTheTextThenShowsTheInspectorOnce) {
    struct Case {
        const char *what;
        Qt::Key key;  // Qt::Key_unknown: click Dismiss
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"click", Qt::Key_unknown, {}},
                          {"Return", Qt::Key_Return, Qt::NoModifier},
                          {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                          {"Escape", Qt::Key_Escape, Qt::NoModifier},
                          {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        switches.clear();
        error_when_switched.clear();
        report("Connection lost", "The network went away.");
        ASSERT_NE(dialog(), nullptr);
        if (c.key == Qt::Key_unknown) {
            ui.click(part("err_dismiss"));
        } else {
            // There is no let_keys_answer() step here: unlike the trust prompt, this dialog
            // accepts a key as soon as it shows.
            EXPECT_TRUE(press(ui, c.key, c.modifiers));
        }
        // Each way of dismissing requests tab -1 exactly once, and by then the text is already
        // empty. The title is left as it was, which is harmless because a title alone opens
        // nothing.
        EXPECT_EQ(switches, std::vector<int>{-1});
        EXPECT_EQ(error_when_switched, QStringList{""});
        EXPECT_EQ(ui.window.get_connection_error_title(), "Connection lost");
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(ErrorDialog, OtherKeysAndClicksBesideTheCardChangeNothing) {
    ui.window.set_selected_server_id(5);
    report("Connection failed", "No route to host.");
    // The dialog does nothing with them, and its frame lets none of them past: Tab stays inside.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Left, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab})
        EXPECT_TRUE(press(ui, key)) << key;
    EXPECT_TRUE(part("err-fs")->hasActiveFocus());
    // None of the keys above may have opened the popup of the window behind.
    EXPECT_EQ(ui.quick()->property("new_connection_popup").value<QObject *>(), nullptr);
    // Both points miss the card, which covers x from 290 to 710 and y from 245 to 455.
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, QPoint(900, 650));
    ui.settle();
    EXPECT_NE(dialog(), nullptr);
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(ui.window.get_selected_server_id(), 5) << "the sidebar behind took the click";
}

TEST_F(ErrorDialog, ASecondErrorReplacesTheTextsInPlace) {
    report("Connection failed", "first");
    QQuickItem *first = dialog();
    report("Session ended", "second");
    EXPECT_EQ(dialog(), first);
    EXPECT_EQ(text_of(part("err_title")), "Session ended");
    EXPECT_EQ(text_of(part("err_message")), "second");
    EXPECT_TRUE(part("err-fs")->hasActiveFocus());
}

TEST_F(ErrorDialog, TheCardGrowsWithTheMessageUpToTheWindowThenScrollsVisibly) {
    auto long_text = [](int lines) {
        QString text;
        // Builds one paragraph without line breaks, so the height comes from wrapping at the width
        // of the message area.
        for (int i = 0; i < lines; ++i) text += QString("Line %1 of a long server error. ").arg(i);
        return text;
    };
    report("Connection failed", long_text(8));
    // These pointers stay in use after the second report and the resize, which works because the
    // open dialog is updated in place.
    auto *card = part("card");
    auto *area = part("err_message_area");
    auto *bar = part("err_scroll_bar");
    const qreal content = area->property("contentHeight").toReal();
    EXPECT_GT(card->height(), 210);
    EXPECT_NEAR(area->height(), content, 1) << "the whole message shows";
    EXPECT_FALSE(bar->isVisible());

    report("Connection failed", long_text(200));
    // The window is 700 high and 24 stays free above and below, so the card stops at 652 and the
    // message scrolls inside it.
    EXPECT_EQ(card->height(), 700 - 48) << "no taller than the window leaves";
    EXPECT_EQ(card->y(), 24);
    EXPECT_LT(area->height(), area->property("contentHeight").toReal());
    EXPECT_TRUE(area->clip());
    ASSERT_TRUE(bar->isVisible()) << "a message that scrolls shows its scroll bar";
    ui.screenshot("connection-error-long.png");
    EXPECT_GE(bar->mapToItem(card, QPointF(0, 0)).x(), area->mapToItem(card, QPointF(area->width(), 0)).x())
        << "beside the text, not over it";
    // An angle delta of 120 is one notch of a usual wheel, so -360 is three notches towards the
    // end of the text and contentY must rise.
    QWheelEvent wheel(ui.centre_of(area), ui.quick()->mapToGlobal(ui.centre_of(area)), QPoint(),
                      QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ui.quick(), &wheel);
    // The longer wait gives the scroll movement time to take effect before the position is read.
    ui.settle(300);
    EXPECT_GT(area->property("contentY").toReal(), 0);

    ui.quick()->resize(1000, 500);
    ui.settle();
    // The limit is worked out again for the new height: 500 less 48 gives 452.
    EXPECT_EQ(card->height(), 500 - 48) << "follows the window";
}

TEST_F(ErrorDialog, TheTrustPromptAboveTakesTheClicks) {
    report("Connection failed", "refused");
    QQuickItem *dismiss = part("err_dismiss");
    // Taken before the prompt opens. The button ends at x = 682 and spans y from 395 to 427, which
    // lies under the trust card at 250 to 750 by 142 to 558, so the click lands on the prompt and
    // must not dismiss the error.
    const QPoint at = ui.centre_of(dismiss);
    ui.window.set_cert_prompt_visible(true);
    ui.settle();
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, at);
    ui.settle();
    EXPECT_NE(dialog(), nullptr);
    EXPECT_TRUE(switches.empty());
}
