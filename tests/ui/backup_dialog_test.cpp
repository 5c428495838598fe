// The Backup dialog over the whole UI: its pages, their buttons and what each raises, the
// passphrase rules, the keys and the frame.
#include <gtest/gtest.h>
#include <QAccessible>

#include "ui_harness.h"

namespace {

// The expected wording is spelled out here, so a changed text in the dialog fails the page test.
const char *const INTRO_1 =
    "Export saves your folders and connections to a file. Import adds them from a backup into a new "
    "\"Imported\" folder; nothing existing is changed or overwritten.";
const char *const INTRO_2 =
    "Passwords are never included. Keep the file private: it lists your hosts and usernames.";
const char *const ENCRYPT_PROMPT =
    "Enter a passphrase to encrypt your connections backup with AES-256-GCM. You will need this passphrase "
    "to "
    "restore your connections.";
const char *const DECRYPT_PROMPT =
    "This backup file is encrypted with AES-256-GCM. Enter the passphrase used during export to decrypt and "
    "restore it.";

// Drives the dialog through the window's backup mode: 0 is closed, 1 the main page, 2 the import
// confirmation, 3 a message, 4 the passphrase for an encrypted export and 5 the one for
// decrypting. The handlers only log to raised and never change the mode, so a mode seen after a
// click was set by the dialog itself.
class BackupDialog : public testing::Test {
protected:
    void SetUp() override {
        auto &w = ui.window;
        // The mode after '@' is read while the handler runs, so "export@0" proves that the dialog
        // had closed before it raised.
        w.on_backup_export(
            [this] { raised.push_back("export@" + std::to_string(ui.window.get_backup_mode())); });
        w.on_backup_export_encrypted([this](const QString &p) {
            raised.push_back("export_encrypted(" + p.toStdString() + ")@" +
                             std::to_string(ui.window.get_backup_mode()));
        });
        w.on_backup_import_pick(
            [this] { raised.push_back("pick@" + std::to_string(ui.window.get_backup_mode())); });
        w.on_backup_import_confirm([this] { raised.push_back("confirm"); });
        w.on_backup_import_decrypt(
            [this](const QString &p) { raised.push_back("decrypt(" + p.toStdString() + ")"); });
    }

    // Writes the message before the mode, so the page does not open with an earlier text; leaving
    // the message out clears it. The passphrase is left alone, so tests that depend on it set it
    // themselves.
    void open(int mode, const QString &message = {}) {
        ui.window.set_backup_message(message);
        ui.window.set_backup_mode(mode);
        ui.settle();
    }
    // Null while the dialog is closed, which is how the tests tell that it has gone.
    QQuickItem *dialog() { return ui.find("backup-fs"); }
    QQuickItem *fs() { return ui.find("backup-fs"); }
    // The dialog's buttons left to right: each ModernButton under the action row.
    QList<QQuickItem *> buttons() {
        // Looks the buttons up afresh on each call, so the list follows a page change; without an
        // action row it is empty.
        QList<QQuickItem *> out;
        if (auto *row = ui.find("backup_actions"))
            for (auto *face : ui.find_all("root", row)) out << face->parentItem();
        return out;
    }
    QStringList labels() {
        QStringList out;
        for (auto *b : buttons()) out << b->property("text").toString();
        return out;
    }
    // Matches the whole label, ellipsis included. A missing label records a failure and returns
    // null.
    QQuickItem *button(const QString &label) {
        for (auto *b : buttons())
            if (b->property("text").toString() == label) return b;
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }
    QString title() { return ui.find("backup_title")->property("text").toString(); }
    QQuickItem *message_text() { return ui.find("backup_message"); }
    // Null on a page without a passphrase field, which the page test relies on.
    QQuickItem *passphrase_input() {
        auto *field = ui.find("backup_passphrase_field");
        return field ? ui.find("pi", field) : nullptr;
    }
    // The click comes first because keys go to the item that has the focus.
    void type_passphrase(const QString &text) {
        ui.click(passphrase_input());
        ui.type(text);
    }

    UiHarness ui;
    std::vector<std::string> raised;
};

TEST_F(BackupDialog, EachPageShowsItsTitleTextAndButtons) {
    struct Page {
        int mode;
        const char *title;
        const char *text;  // null: no body text (the introduction instead)
        QStringList buttons;
        QList<bool> primary;
    };
    // Modes 7 and -1 stand for unknown values: they show the message under the plain "Backup"
    // title and have no buttons.
    const Page pages[] = {
        {1,
         "Backup connections",
         nullptr,
         {"Export\u2026", "Export Encrypted\u2026", "Import\u2026"},
         {false, false, true}},
        {2, "Import connections", "Add 1 folder?", {"Cancel", "Import"}, {false, true}},
        {3, "Backup", "Done.", {"Close"}, {true}},
        {4, "Export Encrypted Backup (AES-256)", ENCRYPT_PROMPT, {"Back", "Export Encrypted"}, {false, true}},
        {5, "Decrypt Backup (AES-256)", DECRYPT_PROMPT, {"Cancel", "Decrypt & Import"}, {false, true}},
        {7, "Backup", "Done.", {}, {}},
        {-1, "Backup", "Done.", {}, {}},
    };
    for (const Page &page : pages) {
        // Pages 1, 4 and 5 are given "Done." as well, which shows that they use their own text and
        // ignore the message.
        open(page.mode, page.mode == 2 ? "Add 1 folder?" : "Done.");
        SCOPED_TRACE(page.mode);
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(title(), page.title);
        if (page.text) {
            ASSERT_NE(message_text(), nullptr);
            EXPECT_EQ(message_text()->property("text").toString(), page.text);
            // The introduction is loaded for the main page only; elsewhere its item is null.
            EXPECT_EQ(ui.find("backup_intro")->property("item").value<QObject *>(), nullptr);
        } else {
            EXPECT_EQ(message_text(), nullptr);
            QStringList shown;
            // Text items are told from other unnamed items by their textFormat property, so the
            // check needs no access to Qt's private item classes.
            for (auto *text : ui.find_all("", ui.find("backup_intro")))
                if (text->metaObject()->indexOfProperty("textFormat") >= 0)
                    shown << text->property("text").toString();
            EXPECT_EQ(shown, (QStringList{INTRO_1, INTRO_2}));
        }
        EXPECT_EQ(passphrase_input() != nullptr, page.mode == 4 || page.mode == 5);
        EXPECT_EQ(labels(), page.buttons);
        for (qsizetype i = 0; i < buttons().size(); ++i) {
            EXPECT_EQ(buttons()[i]->property("primary").toBool(), page.primary[i]) << i;
            EXPECT_EQ(buttons()[i]->property("icon").toString(), "");
        }
        // Closes the dialog so that the next page opens from the closed state.
        ui.window.set_backup_mode(0);
        ui.settle();
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(BackupDialog, TheCardIsCentredAndTheButtonsSitWhereTheirPageWantsThem) {
    // The positions below are worked out from this window size.
    ui.quick()->resize(1000, 700);
    open(1);
    auto *row = ui.find("backup_actions");
    const qreal row_left = row->mapToScene(QPointF(0, 0)).x();
    const qreal row_right = row->mapToScene(QPointF(row->width(), 0)).x();
    EXPECT_EQ(row->width(), 424);
    // The card is 480 wide, so in a 1000 px window it starts at 260; its padding of 28 puts the
    // row at 288. The same padding on both sides leaves 480 - 56 = 424 for the row.
    EXPECT_EQ(row_left, 28 + (1000 - 480) / 2);
    auto left_of = [](QQuickItem *b) { return b->mapToScene(QPointF(0, 0)).x(); };
    auto right_of = [](QQuickItem *b) { return b->mapToScene(QPointF(b->width(), 0)).x(); };
    EXPECT_EQ(left_of(button("Export\u2026")), row_left);
    EXPECT_EQ(left_of(button("Export Encrypted\u2026")), right_of(button("Export\u2026")) + 10);
    // On the main page the two exports sit at the left and Import alone at the right edge, 288 +
    // 424 = 712.
    EXPECT_EQ(right_of(button("Import\u2026")), row_right);
    for (auto *b : buttons()) EXPECT_EQ(b->height(), 32);

    // A long message wraps at 424 px; the card grows and stays centred.
    open(2, QString("A long preview. ").repeated(40));
    auto *body = ui.find("dlg-body");
    EXPECT_EQ(message_text()->width(), 424);
    EXPECT_GT(message_text()->height(), 100);
    // The body lies inside the padding, so the card begins 28 above it and is 56 taller. Its
    // middle must be at 350, half the window height; the tolerance of 1 allows for rounding.
    const QPointF top = body->mapToScene(QPointF(0, -28));
    EXPECT_NEAR(top.y() + (body->height() + 56) / 2, 350, 1);
    // Here both buttons are pushed to the right edge with a gap of 10, unlike on the main page.
    EXPECT_EQ(right_of(button("Import")), row_right);
    EXPECT_EQ(right_of(button("Cancel")) + 10, left_of(button("Import")));
}

TEST_F(BackupDialog, MainPageButtonsCloseFirstOrOpenTheEncryptedPage) {
    open(1);
    ui.click(button("Export\u2026"));
    // The click on Export has closed the dialog, so it must be opened again for the next button.
    open(1);
    ui.click(button("Import\u2026"));
    EXPECT_EQ(raised, (std::vector<std::string>{"export@0", "pick@0"}))
        << "each closes the dialog before it raises";
    EXPECT_EQ(dialog(), nullptr);

    open(1);
    // A passphrase left from earlier must not reach the encrypted page: the button clears the
    // window's value, and the field shows it empty.
    ui.window.set_backup_passphrase("earlier");
    ui.click(button("Export Encrypted\u2026"));
    EXPECT_EQ(ui.window.get_backup_mode(), 4);
    EXPECT_EQ(ui.window.get_backup_passphrase(), "");
    EXPECT_EQ(passphrase_input()->property("text").toString(), "");
    // Still the two entries from above: going to the encrypted page raises nothing.
    EXPECT_EQ(raised.size(), 2u);
}

TEST_F(BackupDialog, APrimaryPassphraseButtonWaitsForAPassphrase) {
    for (int page : {4, 5}) {
        SCOPED_TRACE(page);
        // Both pages run in one fixture, so the log and the passphrase of the previous round are
        // cleared first.
        raised.clear();
        ui.window.set_backup_passphrase("");
        open(page);
        const QString action = page == 4 ? "Export Encrypted" : "Decrypt & Import";
        EXPECT_TRUE(ui.find("placeholder", ui.find("backup_passphrase_field"))->isVisible());
        // An opacity of 0.45 marks a button that is waiting. The click below shows that it is
        // inactive and not merely drawn dimmed.
        EXPECT_EQ(button(action)->opacity(), 0.45);
        EXPECT_EQ(ui.find("ta", button(action))->cursor().shape(), Qt::ForbiddenCursor);
        ui.click(button(action));
        EXPECT_TRUE(raised.empty());

        type_passphrase(" ");
        EXPECT_EQ(ui.window.get_backup_passphrase(), " ");
        EXPECT_EQ(button(action)->opacity(), 1.0) << "blanks count as a passphrase";
        ui.key(Qt::Key_Backspace);
        EXPECT_EQ(button(action)->opacity(), 0.45);
        // The blanks at both ends are there on purpose: the entries expected below hold " a b "
        // untrimmed.
        type_passphrase(" a b ");
        ui.key(Qt::Key_Return);
        EXPECT_TRUE(raised.empty()) << "Return starts nothing";
        EXPECT_EQ(ui.window.get_backup_mode(), page);

        // A value written from outside shows in the field at once.
        ui.window.set_backup_passphrase("");
        ui.settle();
        EXPECT_EQ(passphrase_input()->property("text").toString(), "");
        EXPECT_EQ(button(action)->opacity(), 0.45);
        type_passphrase(" a b ");
        ui.click(button(action));
        // The two pages differ in when they close. Encrypted export closes first, hence "@0",
        // while decrypting stays on page 5 until a handler changes the mode, which the logging
        // handler here does not do.
        if (page == 4) {
            EXPECT_EQ(raised, std::vector<std::string>{"export_encrypted( a b )@0"});
            EXPECT_EQ(dialog(), nullptr);
        } else {
            EXPECT_EQ(raised, std::vector<std::string>{"decrypt( a b )"});
            EXPECT_EQ(ui.window.get_backup_mode(), 5) << "the handler moves the dialog on";
        }
    }
}

TEST_F(BackupDialog, ThePassphraseIsMaskedAndExposesNoValue) {
    open(4);
    type_passphrase("hunter2");
    auto *input = passphrase_input();
    EXPECT_EQ(input->property("echoMode").toInt(), 2) << "TextInput.Password";
    // displayText is what the field draws, so it must hold mask characters in place of the typed
    // ones.
    EXPECT_FALSE(input->property("displayText").toString().contains("hunter2"));
    // Assistive tools read a separate item for the field. It must announce itself as a password
    // edit, yet its value must not give the typed text away.
    QAccessibleInterface *stand_in = QAccessible::queryAccessibleInterface(
        ui.find("password_stand_in", ui.find("backup_passphrase_field")));
    ASSERT_TRUE(stand_in);
    EXPECT_TRUE(stand_in->state().passwordEdit);
    EXPECT_FALSE(stand_in->text(QAccessible::Value).contains("hunter2"));
}

TEST_F(BackupDialog, ClosingButtonsRaiseNothing) {
    struct Case {
        int mode;
        const char *label;
        int after;
    };
    // Back returns from the encrypted export to the main page; the other buttons here close the
    // dialog.
    for (auto [mode, label, after] :
         {Case{4, "Back", 1}, Case{5, "Cancel", 0}, Case{2, "Cancel", 0}, Case{3, "Close", 0}}) {
        open(mode, "Text");
        ui.click(button(label));
        EXPECT_EQ(ui.window.get_backup_mode(), after) << label;
        EXPECT_EQ(ui.window.get_backup_message(), "Text") << "closing keeps the message";
    }
    open(2, "Add?");
    ui.click(button("Import"));
    // The confirmation page does not close or lock itself after a click, so a second click raises
    // again. Leaving the page is up to the handler.
    ui.click(button("Import"));
    EXPECT_EQ(raised, (std::vector<std::string>{"confirm", "confirm"})) << "one raise per click";
    EXPECT_EQ(ui.window.get_backup_mode(), 2);
}

TEST_F(BackupDialog, EscapeAndTheCloseButtonCloseEveryPage) {
    // Mode 9 is an unknown page without buttons, so Escape and the close button are the ways out
    // of it.
    for (int mode : {1, 2, 3, 4, 5, 9}) {
        open(mode);
        EXPECT_TRUE(fs()->hasActiveFocus()) << mode << ": Escape works without a click first";
        // Page 3 gets Ctrl+Escape, which shows that a held modifier does not stop the key from
        // closing.
        ui.key(Qt::Key_Escape, mode == 3 ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(dialog(), nullptr) << mode;
    }
    // Escape also reaches the dialog from inside the passphrase field.
    open(5);
    type_passphrase("x");
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(dialog(), nullptr);

    open(3);
    ui.click(ui.find("close-ta"));
    EXPECT_EQ(dialog(), nullptr);
    open(3);
    // From a freshly opened dialog one Tab reaches the close button, and Space presses it.
    ui.key(Qt::Key_Tab);
    ui.key(Qt::Key_Space);
    EXPECT_EQ(dialog(), nullptr);
    open(1);
    QAccessibleInterface *close = QAccessible::queryAccessibleInterface(ui.find("backup_close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->role(), QAccessible::Button);
    EXPECT_EQ(close->text(QAccessible::Name), "Close");
    // Presses the button through its accessibility action, a path that involves neither mouse nor
    // keyboard.
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ui.settle();
    EXPECT_EQ(dialog(), nullptr);
    // Covers the whole test: none of these ways of closing raised anything.
    EXPECT_TRUE(raised.empty());
}

// While an import runs, nothing the user has leaves its page: Cancel is dimmed and takes no click,
// and neither Escape nor the close button closes the dialog; once the outcome is there they do.
TEST_F(BackupDialog, NoWayOutLeavesThePageOfAnImportThatRuns) {
    // These are the two pages whose primary button starts an import.
    for (int mode : {2, 5}) {
        SCOPED_TRACE(mode);
        open(mode, "Add?");
        ui.window.set_backup_importing(true);
        ui.settle();
        EXPECT_FALSE(button("Cancel")->property("is_enabled").toBool());
        EXPECT_FALSE(ui.find("backup_close")->property("is_enabled").toBool());
        ui.click(button("Cancel"));
        ui.key(Qt::Key_Escape);
        ui.click(ui.find("close-ta"));
        // The accessibility action does not pass through the mouse area, so blocking clicks alone
        // would not stop it; it is tried separately.
        QAccessible::queryAccessibleInterface(ui.find("backup_close"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        ui.settle();
        EXPECT_EQ(ui.window.get_backup_mode(), mode);
        EXPECT_TRUE(raised.empty());

        ui.window.set_backup_importing(false);
        ui.settle();
        // The same key that was ignored a moment ago now closes the dialog, so the lock depends on
        // the importing flag and leaves nothing behind.
        ui.key(Qt::Key_Escape);
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(BackupDialog, TheDimmedAreaKeepsEveryClickAndKeyFromTheWindow) {
    bool switched = false;
    // Would turn true if the click below got through to the window's own controls.
    ui.window.on_switch_tab([&](int) { switched = true; });
    open(1);
    ui.click(ui.find("insp-ta"));  // under the dimmed area
    EXPECT_NE(dialog(), nullptr) << "an outside click does not close it";
    EXPECT_FALSE(switched);
    EXPECT_TRUE(fs()->hasActiveFocus()) << "the press gives the focus back to the dialog";
    // Tab reaches the close button first.
    ui.key(Qt::Key_Tab);
    EXPECT_TRUE(ui.find("focus_scope", ui.find("close-ta"))->hasActiveFocus());
}

// Every page in both themes over a small tree (scripts/screenshot_backup_dialog.sh takes the
// pictures of the program itself).
TEST_F(BackupDialog, RendersEveryPageInBothThemes) {
    // A fixed size keeps the card and the sampled pixels well inside the picture.
    ui.quick()->resize(1000, 700);
    ui.window.set_servers({ServerNode{1, "Office", 0, true, true, "RDP", ""},
                           ServerNode{2, "Desk", 1, false, false, "RDP", "NLA"},
                           ServerNode{3, "Build box", 1, false, false, "SSH", ""}});
    struct Shot {
        int mode;
        const char *name;
        const char *message;
        const char *passphrase;
    };
    const Shot shots[] = {
        {1, "main", "", ""},
        {2, "confirm",
         "Add 1 folder, 2 RDP connections, 1 SSH connection and 0 VNC connections to a new \"Imported\" "
         "folder?\n\n"
         "Existing connections are not changed. Passwords are not part of a backup, and the microphone, SSH "
         "agent "
         "forwarding and shared folders start switched off.",
         ""},
        {3, "message",
         "Imported 1 folder, 2 RDP connections, 1 SSH connection and 0 VNC connections.\n\n1 shared folder "
         "could not "
         "be restored on this computer and was skipped.",
         ""},
        {4, "encrypt", "", "correct horse"},
        {5, "decrypt", "", ""},
    };
    for (bool dark : {false, true}) {
        ui.window.theme()->set_is_dark_value(dark);
        for (const Shot &shot : shots) {
            SCOPED_TRACE(shot.name);
            // Set before the page opens and kept by it: only the main page's button clears the
            // passphrase. So "correct horse" leaves the encrypt page with an active primary
            // button.
            ui.window.set_backup_passphrase(shot.passphrase);
            open(shot.mode, shot.message);
            ui.settle(200);
            const QImage image = ui.grab();
            auto *body = ui.find("dlg-body");
            // The card's corner lies 28 px outside the body in both directions.
            const QPoint card = body->mapToScene(QPointF(-28, -28)).toPoint();
            // Samples 10 px in from the card's left edge. That is within the 28 px padding, so no
            // text can cover the card's own colour, which differs between the themes.
            EXPECT_EQ(QColor(image.pixel(card.x() + 10, card.y() + int(body->height()) / 2)),
                      QColor(dark ? "#1f1f22" : "#ffffff"));
            // The dimmed window around the card: 40 % black over the window's own colour.
            EXPECT_LT(QColor(image.pixel(card.x() - 20, card.y() + 20)).lightness(), dark ? 20 : 160);
            // The primary button is the last one on each page shown here.
            QQuickItem *primary = buttons().last();
            // 16 is half the button height of 32, and 8 px from the left edge keeps the point
            // clear of the centred label.
            const QPoint inside = primary->mapToScene(QPointF(8, 16)).toPoint();
            const bool dimmed = primary->opacity() < 1;
            EXPECT_EQ(dimmed, shot.mode == 5) << "only the empty decrypt page waits for a passphrase";
            // The exact colour is compared only at full opacity, since a dimmed button blends with
            // the card behind it.
            if (!dimmed) EXPECT_EQ(QColor(image.pixel(inside)), QColor("#0a84ff"));
            ui.window.set_backup_mode(0);
            ui.settle();
        }
    }
}

TEST_F(BackupDialog, TheSidebarsBackupButtonOpensTheMainPage) {
    // The one test that opens the dialog as a user does, by a click instead of writing the mode.
    ui.click(ui.find("backup-ta"));
    EXPECT_EQ(ui.window.get_backup_mode(), 1);
    EXPECT_EQ(title(), "Backup connections");
}

}  // namespace
