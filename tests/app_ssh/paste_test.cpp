// Ctrl+Shift+V in an SSH tab with the text copied in another program, on an X display of the
// test's own (xcb) against sshd: the paste goes out where its key was pressed, with what is typed
// while its text comes after it, or, when the program holding the clipboard does not hand the
// text over in time, not at all, with a note.
#include "peers/x_clipboard.h"
#include "peers/xvfb.h"
#include "ssh_tab_fixture.h"

#include <cstdlib>

namespace app::sessions::ssh {
namespace {

namespace clip = peers::x_clipboard;

const QString PASTE_LATE =
    "Nothing was pasted: the program the text was copied in did not hand it over within a second.";

class SshPasteFromX : public SshTabTest {
protected:
    static void SetUpTestSuite() {
        desktop_ = new peers::Xvfb();
        peers::use_as_display(*desktop_);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        ensure_gui_application();
    }

    void SetUp() override {
        SshTabTest::SetUp();
        window_->set_terminal_area(QSizeF(800, 480));
        window_->invoke_connect_ssh(add_entry(QStringLiteral("paste")), QStringLiteral("127.0.0.1"),
                                    QString::number(server().port()), QStringLiteral("root"), {}, {}, {},
                                    false);
        ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
        type("PS1='$ '; clear\r");
        ASSERT_TRUE(pump_until([&] { return screen().front() == "$"; })) << screen_text().toStdString();
    }

    // The remote shows the next `count` bytes it reads, as characters, once they have all come.
    void read_on_remote(int count) {
        type(QStringLiteral(
                 "stty raw -echo; echo READY$((%1+1)); head -c %1 | od -An -c | tr -d ' \\n'; echo; "
                 "stty sane\r")
                 .arg(count));
        ASSERT_TRUE(shows(QStringLiteral("READY%1").arg(count + 1))) << screen_text().toStdString();
    }

    static std::string desktop() { return desktop_->display(); }

    static inline peers::Xvfb *desktop_ = nullptr;
};

TEST_F(SshPasteFromX, AnAnswerWithinTheBoundGoesOutBeforeWhatWasTypedMeanwhile) {
    ASSERT_TRUE(clip::copy(clip::on_display(desktop()), "fromxclip"));
    ASSERT_TRUE(pump_until([&] { return clip::held(clip::on_display(desktop())); }));
    read_on_remote(14);
    window_->invoke_ssh_paste();
    type("typed");
    EXPECT_TRUE(shows("fromxcliptyped")) << screen_text().toStdString();

    // An owner that takes its time, still within the bound: what is typed meanwhile waits for it.
    const clip::LateOwner owner(desktop(), "slowtext", 400ms);
    ASSERT_TRUE(owner.holding());
    read_on_remote(21);
    window_->invoke_ssh_paste();
    type("after");
    window_->invoke_ssh_paste();  // pressed again while the text is coming
    EXPECT_TRUE(shows("slowtextafterslowtext")) << screen_text().toStdString();
    EXPECT_EQ(window_->get_terminal_banner(), "");
}

TEST_F(SshPasteFromX, AnAnswerPastTheBoundIsDroppedWithANoteAndNeverTypedLater) {
    const clip::LateOwner owner(desktop(), "toolate", 3s);
    ASSERT_TRUE(owner.holding());
    read_on_remote(6);
    window_->invoke_ssh_paste();
    type("typed");
    // What was typed goes out once the paste is given up, and the note says why nothing else did.
    EXPECT_TRUE(pump_until([&] { return window_->get_terminal_banner() == PASTE_LATE; }))
        << window_->get_terminal_banner().toStdString();
    // The owner answers at last: its text is not typed in, the next key is.
    ASSERT_TRUE(pump_until([&] { return owner.texts_answered() > 0; }));
    pump_until([] { return false; }, 500ms);
    EXPECT_EQ(window_->get_terminal_banner(), PASTE_LATE);
    type("X");
    EXPECT_TRUE(shows("typedX")) << screen_text().toStdString();
    EXPECT_FALSE(screen_text().contains("toolate")) << screen_text().toStdString();
}

}  // namespace
}  // namespace app::sessions::ssh
