/*
 * Drives the dialogs in a main window whose callbacks just write down what they are asked to do,
 * so a test judges a dialog by the recorded calls and by what is on screen, with no store behind
 * it. A test sends a sidebar signal, reaches the open popup through a property of the window that
 * is null while it is closed, then clicks and types in it. The three popups share one table and
 * mostly the same checks, so recorded calls are cleared between rounds. The delete confirmation is
 * reached through its loader instead, and its item is gone once it closes.
 */
#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <iterator>

#include "ui_harness.h"

// The new-connection, new-folder and rename popups and the delete-folder confirmation, driven
// with the pointer and the keyboard as a user would.
class ItemDialogs : public ::testing::Test {
protected:
    struct PopupKind {
        const char *request;  // sidebar signal that opens it
        const char *handle;   // the main window's handle of the open instance
        const char *action;   // label of the primary button
    };
    // The layout test picks entries by index, so the order counts: the first is the one with a
    // protocol row.
    static constexpr PopupKind KINDS[] = {
        {"new_connection_requested", "new_connection_popup", "Create"},
        {"new_folder_requested", "new_folder_popup", "Create"},
        {"rename_requested", "rename_popup", "Save"},
    };

    void SetUp() override {
        // Names are recorded exactly as received, after one separating space, so stray spaces show
        // up in the comparisons: " d " gives "add_vnc_server  d ".
        ui.window.on_add_server([this](const QString &name) { calls << "add_server " + name; });
        ui.window.on_add_ssh_server([this](const QString &name) { calls << "add_ssh_server " + name; });
        ui.window.on_add_vnc_server([this](const QString &name) { calls << "add_vnc_server " + name; });
        ui.window.on_add_folder([this](const QString &name) { calls << "add_folder " + name; });
        ui.window.on_edit_item(
            [this](int id, const QString &name) { calls << QString("edit_item %1 %2").arg(id).arg(name); });
        ui.window.on_delete_item([this](int id) { calls << QString("delete_item %1").arg(id); });
        sidebar = ui.find("sidebar");
    }

    // Opens the popup for entry 3, named "" (the empty field), with no call made yet.
    void open_with_nothing_called(const PopupKind &kind) {
        calls.clear();
        ui.window.set_selected_server_id(3);
        // The rename popup starts from the selected name; emptying it lets one loop treat the
        // three popups alike.
        ui.window.set_selected_server_name("");
        request(kind.request);
    }
    void request(const char *signal) {
        ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, signal)) << signal;
        ui.settle();
    }
    // Null while the popup is closed, which the tests use as their sign of closing.
    QObject *popup(const char *handle) { return ui.quick()->property(handle).value<QObject *>(); }
    // The popup's own item: the parent of its content, holding its background too.
    QQuickItem *popup_item(const char *handle) {
        // A popup is not itself an item in the scene, so its item is reached through the content.
        // A closed popup gives null, which in_popup() passes on.
        QObject *open = popup(handle);
        auto *content = open ? open->property("contentItem").value<QQuickItem *>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }
    QQuickItem *in_popup(const char *handle, const char *name) {
        QQuickItem *item = popup_item(handle);
        // Searches below this popup alone, since names such as "cancel_button" and "title" also
        // occur in the delete confirmation.
        return item ? ui.find(name, item) : nullptr;
    }
    QQuickItem *confirmation() {
        // The loader's item is null while no confirmation is loaded, so null means "not showing".
        auto *loader = ui.find("overlay_DeleteFolderConfirmation");
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }
    void click_field_and_type(const char *handle, const QString &text) {
        // The click is needed because opening a popup does not focus its field. Text already in
        // the field stays, and the new text goes in at the cursor.
        ui.click(in_popup(handle, "name_input"));
        ui.type(text);
    }
    void erase_field(int count) {
        // Erases backwards from the cursor, so the cursor has to stand behind the characters to
        // remove.
        for (int i = 0; i < count; ++i) ui.key(Qt::Key_Backspace);
    }
    bool action_enabled(const char *handle) {
        // Needs an open popup: the button is used without a null check.
        return in_popup(handle, "action_button")->property("is_enabled").toBool();
    }
    // Raises a delete request for a folder and returns the shown confirmation.
    QQuickItem *ask_to_delete_folder(int id, const QString &name) {
        // The last argument marks a folder. With false the entry is deleted at once and no
        // confirmation appears. The returned item is valid until the confirmation closes.
        QMetaObject::invokeMethod(sidebar, "delete_requested", Q_ARG(int, id), Q_ARG(QString, name),
                                  Q_ARG(bool, true));
        ui.settle();
        return confirmation();
    }

    UiHarness ui;
    QQuickItem *sidebar = nullptr;
    // One entry per callback, in the order they came. Comparing the whole list also proves that
    // nothing else was called.
    QStringList calls;
};

// The action is enabled by any text; a name of only spaces then keeps the popup open and says why,
// under the field, until the text is edited.
TEST_F(ItemDialogs, PrimaryActionNeedsTextAndABlankNameSaysWhy) {
    for (const auto &kind : KINDS) {
        SCOPED_TRACE(kind.request);
        open_with_nothing_called(kind);
        QQuickItem *action = in_popup(kind.handle, "action_button");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(ui.find("label", action)->property("text").toString(), kind.action);
        EXPECT_FALSE(action->property("is_enabled").toBool());
        EXPECT_DOUBLE_EQ(action->opacity(), 0.45);
        // The action is still disabled here, so the click must have no effect at all.
        ui.click(action);
        EXPECT_TRUE(calls.isEmpty());
        ASSERT_NE(popup(kind.handle), nullptr) << "a click on the dimmed action closes nothing";

        click_field_and_type(kind.handle, "x");
        EXPECT_TRUE(action_enabled(kind.handle));
        EXPECT_DOUBLE_EQ(action->opacity(), 1.0);
        // Typing and erasing brings the field back to empty, which shows that the action follows
        // the text in both directions.
        erase_field(1);
        EXPECT_FALSE(action_enabled(kind.handle));
        ui.type("  ");
        EXPECT_TRUE(action_enabled(kind.handle)) << "the text is not trimmed for the test";
        QQuickItem *refusal = in_popup(kind.handle, "name_refusal");
        ASSERT_NE(refusal, nullptr);
        EXPECT_FALSE(refusal->isVisible());
        // Taken before the refusal shows, to check first that the popup grows and later that it
        // returns to exactly this height.
        const qreal height = popup_item(kind.handle)->height();
        ui.click(action);
        ASSERT_NE(popup(kind.handle), nullptr) << "a name of only spaces closes nothing";
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->property("text").toString(), "A name cannot be only spaces.");
        QQuickItem *item = popup_item(kind.handle);
        EXPECT_GT(item->height(), height) << "the popup makes room for the reason";
        // Both edges are mapped into the popup's coordinates: the bottom of the reason has to lie
        // at least 16 above the top of the action.
        EXPECT_LE(refusal->mapToItem(item, QPointF(0, refusal->height())).y() + 16,
                  action->mapToItem(item, QPointF(0, 0)).y());
        // The space below the action stays 22 however high the popup is. In the plain rename
        // popup, 176 high with the action at 122, that leaves a button 32 high: 122 + 32 = 176 -
        // 22.
        EXPECT_EQ(action->mapToItem(item, QPointF(0, action->height())).y(), item->height() - 22);

        // Typed without clicking the field again: the click on the action has not taken the focus
        // away from it.
        ui.type("x");
        EXPECT_FALSE(refusal->isVisible()) << "gone once the text is edited";
        EXPECT_EQ(popup_item(kind.handle)->height(), height);
        ui.click(action);
        EXPECT_EQ(popup(kind.handle), nullptr);
        ASSERT_EQ(calls.size(), 1);
        // The two spaces typed earlier are still in front of the "x". Just the end is compared,
        // because the start differs by popup, "edit_item 3" for rename.
        EXPECT_TRUE(calls[0].endsWith("  x")) << calls[0].toStdString() << ": passed on as typed";
    }
}

// A name of characters that draw nothing (zero-width and joining characters, the blank Braille
// pattern, the Hangul fillers, combining marks with no base, the annotation characters), pasted
// alone, repeated or among spaces, is refused as a name of spaces is, with the same words; one
// visible character among them makes it a name, marks and all.
TEST_F(ItemDialogs, ANameThatShowsNothingIsRefusedAsABlankOneIs) {
    const QString shows_nothing[] = {
        QString::fromUtf8("\u200B"),
        QString::fromUtf8("\u2060\u2060\u2060"),
        QString::fromUtf8("\u2800"),
        QString::fromUtf8("\u3164\u3164"),
        QString::fromUtf8("\u0301"),
        QString::fromUtf8(" \u0301"),
        QString::fromUtf8("\uFFF9\uFFFA\uFFFB"),
        QString::fromUtf8(" \u200B \u2800\u3164\u2060\u0301 "),
    };
    // The field still holds this name when the inner loop ends, so the final expected text starts
    // with it.
    const QString &last_refused = shows_nothing[std::size(shows_nothing) - 1];
    // A visible letter followed by a combining mark, two characters that have to arrive as they
    // are and not merged into one.
    const QString accented = QString::fromUtf8("e\u0301");
    // Goes through the clipboard and Ctrl+V, so the text lands in whatever has the focus; the
    // field has to be clicked first.
    const auto paste = [&](const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        ui.key(Qt::Key_V, Qt::ControlModifier);
    };
    for (const auto &kind : KINDS) {
        SCOPED_TRACE(kind.request);
        open_with_nothing_called(kind);
        ui.click(in_popup(kind.handle, "name_input"));
        QQuickItem *refusal = in_popup(kind.handle, "name_refusal");
        ASSERT_NE(refusal, nullptr);
        for (const QString &name : shows_nothing) {
            SCOPED_TRACE(name.toStdString());
            // Selects the previous name so that the paste replaces it. In the first round the
            // field is empty and there is nothing to select.
            ui.key(Qt::Key_A, Qt::ControlModifier);
            paste(name);
            // Makes sure the characters really reached the field. Had they been dropped on the
            // way, the checks below would be about an empty field instead.
            ASSERT_EQ(in_popup(kind.handle, "name_input")->property("text").toString(), name);
            ui.click(in_popup(kind.handle, "action_button"));
            ASSERT_NE(popup(kind.handle), nullptr);
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_TRUE(refusal->isVisible());
            EXPECT_EQ(refusal->property("text").toString(), "A name cannot be only spaces.");
        }
        // Nothing is selected this time, so the paste is added behind the last refused name and
        // the field holds both.
        paste(accented);
        EXPECT_FALSE(refusal->isVisible());
        ui.click(in_popup(kind.handle, "action_button"));
        EXPECT_EQ(popup(kind.handle), nullptr);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_TRUE(calls[0].endsWith(last_refused + accented)) << calls[0].toStdString();
    }
}

TEST_F(ItemDialogs, CreateRoutesByTheProtocolKeptBetweenOpenings) {
    struct Step {
        int segment;  // -1 keeps the shown choice
        const char *shown_before;
        const char *name;
        const char *expected;
    };
    // Each step starts from the protocol the one before left, so the order matters. Segment 1
    // picks SSH while RDP shows, the next step opens on SSH and leaves it, and segment 2 then
    // moves on to VNC.
    const Step steps[] = {
        {-1, "RDP", "a", "add_server a"},     {1, "RDP", "b", "add_ssh_server b"},
        {-1, "SSH", "c", "add_ssh_server c"}, {2, "SSH", " d ", "add_vnc_server  d "},
        {0, "VNC", "e", "add_server e"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        calls.clear();
        request("new_connection_requested");
        QQuickItem *chooser = in_popup("new_connection_popup", "protocol_chooser");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->property("value").toString(), step.shown_before);
        // The protocol outlives the popup, but the name typed last time does not.
        EXPECT_EQ(in_popup("new_connection_popup", "name_input")->property("text").toString(), "");
        if (step.segment >= 0) ui.click(ui.find("segment_" + QString::number(step.segment), chooser));
        click_field_and_type("new_connection_popup", step.name);
        ui.click(in_popup("new_connection_popup", "action_button"));
        EXPECT_EQ(calls, QStringList{step.expected});
        EXPECT_EQ(popup("new_connection_popup"), nullptr);
    }

    // The last step left RDP chosen, so VNC picked here and then cancelled can be told apart from
    // it at the next opening.
    request("new_connection_requested");
    ui.click(ui.find("segment_2", in_popup("new_connection_popup", "protocol_chooser")));
    click_field_and_type("new_connection_popup", "left");
    ui.click(in_popup("new_connection_popup", "cancel_button"));
    request("new_connection_requested");
    EXPECT_EQ(in_popup("new_connection_popup", "protocol_chooser")->property("value").toString(), "VNC")
        << "a cancelled choice is kept too";
    EXPECT_EQ(in_popup("new_connection_popup", "name_input")->property("text").toString(), "");
}

TEST_F(ItemDialogs, OnlyTheirOwnButtonsClosePopups) {
    // The rename popup opens with this name, so its field holds more than the typed "n".
    ui.window.set_selected_server_name("alpha");
    for (const auto &kind : KINDS) {
        SCOPED_TRACE(kind.request);
        calls.clear();
        request(kind.request);
        // A QPointer turns null when its object is destroyed. It tells a popup that was merely
        // hidden from one that was released, and shows below that the same instance stayed open.
        QPointer<QObject> open = popup(kind.handle);
        click_field_and_type(kind.handle, "n");
        // Read back instead of written out, since the text differs between the popups and depends
        // on where the click put the cursor.
        const QString typed = in_popup(kind.handle, "name_input")->property("text").toString();
        // The field has the focus now, so these keys reach the popup; none of them may save or
        // cancel.
        ui.key(Qt::Key_Return);
        ui.key(Qt::Key_Enter);
        ui.key(Qt::Key_Escape);
        // A click that got through to the control behind would switch the theme, so an unchanged
        // theme shows that it was blocked.
        const bool dark = ui.window.theme()->get_is_dark();
        ui.click(ui.find("appearance-ta"));
        EXPECT_EQ(ui.window.theme()->get_is_dark(), dark) << "the window behind takes no clicks";
        // The popups open at x 340, so x 5 lies beside them. Escape is pressed again afterwards,
        // in case a click outside changed how keys are handled.
        QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 690));
        ui.settle();
        ui.key(Qt::Key_Escape);
        EXPECT_EQ(popup(kind.handle), open.data());
        ASSERT_FALSE(open.isNull());
        EXPECT_TRUE(open->property("opened").toBool());
        EXPECT_EQ(in_popup(kind.handle, "name_input")->property("text").toString(), typed);
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        ui.click(in_popup(kind.handle, "cancel_button"));
        EXPECT_EQ(popup(kind.handle), nullptr);
        EXPECT_TRUE(open.isNull()) << "a closed popup is released";
        EXPECT_TRUE(calls.isEmpty());
    }
}

TEST_F(ItemDialogs, OpeningTakesTheFocusAndClosingGivesItBack) {
    // Stands in the window behind the popups and holds the focus before each opening.
    QQuickItem *field = ui.create("TextInput { width: 50; height: 20; text: \"behind\" }");
    for (const auto &kind : KINDS) {
        SCOPED_TRACE(kind.request);
        field->forceActiveFocus();
        ui.settle();
        ASSERT_TRUE(field->hasActiveFocus());
        request(kind.request);
        EXPECT_FALSE(field->hasActiveFocus());
        EXPECT_FALSE(ui.find("pi", in_popup(kind.handle, "name_input"))->hasActiveFocus())
            << "the field takes the focus only when clicked";
        // No field has been clicked yet, so the letter must not end up in the one behind the
        // popup.
        ui.type("q");
        EXPECT_EQ(field->property("text").toString(), "behind");
        click_field_and_type(kind.handle, "k");
        ui.click(in_popup(kind.handle, "cancel_button"));
        // The focus has to return by itself; nothing clicks the field behind after the popup
        // closes.
        EXPECT_TRUE(field->hasActiveFocus());
    }
}

TEST_F(ItemDialogs, PopupsOpenAtTheirFixedPlaceWithTheirRows) {
    struct Case {
        PopupKind kind;
        qreal height;
        std::vector<std::pair<const char *, qreal>> rows;  // element, y inside the popup
    };
    // The protocol row makes the first popup 46 higher than the others: its action sits at 168
    // instead of 122 and its height is 222 instead of 176.
    const Case cases[] = {
        {KINDS[0],
         222,
         {{"title", 22}, {"name_input", 72}, {"protocol_chooser", 122}, {"action_button", 168}}},
        {KINDS[1], 176, {{"title", 22}, {"name_input", 72}, {"action_button", 122}}},
        {KINDS[2], 176, {{"title", 22}, {"name_input", 72}, {"action_button", 122}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind.request);
        // Each round ends with a larger window, so the size is put back before the next popup
        // takes its place.
        ui.quick()->resize(1000, 700);
        ui.settle();
        request(c.kind.request);
        QObject *open = popup(c.kind.handle);
        // Not the centre: a popup 360 wide would be centred at (1000 - 360) / 2 = 320.
        EXPECT_EQ(open->property("x").toReal(), 340);
        EXPECT_EQ(open->property("y").toReal(), 275);
        QQuickItem *item = popup_item(c.kind.handle);
        EXPECT_EQ(item->width(), 360);
        EXPECT_EQ(item->height(), c.height);
        for (const auto &[name, y] : c.rows) {
            QQuickItem *row = ui.find(name, item);
            ASSERT_NE(row, nullptr) << name;
            const QPointF at = row->mapToItem(item, QPointF(0, 0));
            EXPECT_EQ(at.y(), y) << name;
            // Compared as std::string, because == on two C strings would compare their addresses.
            // The action is left out since it neither starts at the left margin nor fills the
            // width; the other rows are 360 - 2 * 22 = 316 wide.
            if (std::string(name) != "action_button") {
                EXPECT_EQ(at.x(), 22) << name;
                EXPECT_EQ(row->width(), 316) << name;
            }
        }
        QQuickItem *cancel = in_popup(c.kind.handle, "cancel_button");
        QQuickItem *action = in_popup(c.kind.handle, "action_button");
        // The right edge of the action keeps the same margin as the left side: 360 - 22 = 338.
        EXPECT_EQ(action->mapToItem(item, QPointF(action->width(), 0)).x(), 338) << "packed at the right end";
        // The distance from the right edge of Cancel to the left edge of the action.
        EXPECT_EQ(action->mapToItem(item, QPointF(0, 0)).x() -
                      cancel->mapToItem(item, QPointF(cancel->width(), 0)).x(),
                  10);
        EXPECT_EQ(ui.find("icon_slot", action)->property("active").toBool(), false);

        // The window grows while the popup is open; the popup must not move with it.
        ui.quick()->resize(1200, 800);
        ui.settle();
        EXPECT_EQ(open->property("x").toReal(), 340) << "placed once, at opening";
        ui.click(cancel);
    }
}

TEST_F(ItemDialogs, RenameOffersTheSelectedNameAndSavesForTheSelectedId) {
    ui.window.set_selected_server_id(12);
    ui.window.set_selected_server_name("alpha");
    request("rename_requested");
    EXPECT_EQ(in_popup("rename_popup", "name_input")->property("text").toString(), "alpha");
    EXPECT_TRUE(action_enabled("rename_popup"));
    ui.click(in_popup("rename_popup", "name_input"));
    // The click puts the cursor wherever the pointer hit, so End moves it behind the last letter;
    // five Backspaces then erase "alpha" completely.
    QTest::keyClick(ui.quick(), Qt::Key_End);
    erase_field(5);
    EXPECT_FALSE(action_enabled("rename_popup"));
    ui.type("beta");
    ui.click(in_popup("rename_popup", "action_button"));
    // The id is the selected one, 12, although the popup itself shows just the name.
    EXPECT_EQ(calls, QStringList{"edit_item 12 beta"});
    EXPECT_EQ(ui.window.get_selected_server_name(), "alpha")
        << "the selected name is the store's business: this handler stored nothing";

    calls.clear();
    request("rename_requested");
    // Changes the text and then cancels, so that the next opening would reveal an edit that was
    // kept.
    click_field_and_type("rename_popup", "-x");
    ui.click(in_popup("rename_popup", "cancel_button"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(ui.window.get_selected_server_name(), "alpha");
    request("rename_requested");
    EXPECT_EQ(in_popup("rename_popup", "name_input")->property("text").toString(), "alpha")
        << "each opening starts from the selected name";
}

TEST_F(ItemDialogs, DuplicateOffersRenameOnlyForARealCopy) {
    ui.window.set_selected_server_id(8);
    ui.window.set_selected_server_name("db");
    // A handler that copies nothing leaves the offer unset, and the popup must stay closed.
    ui.window.on_duplicate_item([](int) {});
    QMetaObject::invokeMethod(sidebar, "duplicate_requested", Q_ARG(int, 8));
    ui.settle();
    EXPECT_EQ(popup("rename_popup"), nullptr) << "nothing was copied, so nothing to rename";

    // As the tree controller does once the store has made the copy.
    ui.window.on_duplicate_item([&](int id) {
        // Gives the copy of 8 the id 108, so that saving for the copy can be told apart from
        // saving for its source.
        ui.window.set_selected_server_id(id + 100);
        ui.window.set_selected_server_name("db (copy)");
        // Set last, so that the id and name of the copy are already the selection when the offer
        // arrives.
        ui.window.set_rename_offer_id(id + 100);
    });
    QMetaObject::invokeMethod(sidebar, "duplicate_requested", Q_ARG(int, 8));
    ui.settle();
    ASSERT_NE(popup("rename_popup"), nullptr);
    EXPECT_EQ(in_popup("rename_popup", "name_input")->property("text").toString(), "db (copy)");
    // Saving without an edit still passes the name on, for the copy's id.
    ui.click(in_popup("rename_popup", "action_button"));
    EXPECT_EQ(calls, QStringList{"edit_item 108 db (copy)"});
}

TEST_F(ItemDialogs, ConfirmationShowsTheFolderNameVerbatim) {
    // Starts with the quotation mark that closes the folder name.
    const char *tail =
        "\" and everything inside it? This removes all nested connections and their saved passwords. "
        "This can't be undone.";
    // The second name has leading spaces, quotes, a tag and an entity, which would be lost or
    // altered if the message were read as markup.
    for (const QString name : {QString("Projects"), QString("  say \"hi\" it's <b>bold</b> &amp;")}) {
        QQuickItem *shown = ask_to_delete_folder(4, name);
        ASSERT_NE(shown, nullptr);
        QQuickItem *message = ui.find("message", shown);
        EXPECT_EQ(message->property("text").toString(), "Delete \"" + shown_name(name) + tail);
        // Plain text is what keeps "<b>" and "&amp;" on screen as typed.
        EXPECT_EQ(message->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(ui.find("title", shown)->property("text").toString(), "Delete folder");
        EXPECT_EQ(ui.find("badge_mark", shown)->property("text").toString(), "!");
        EXPECT_TRUE(calls.isEmpty());
        ui.click(ui.find("cancel_button", shown));
        EXPECT_EQ(confirmation(), nullptr);
        // Cancelling also forgets the pending folder: -1 and an empty name are the values at rest.
        EXPECT_EQ(ui.quick()->property("pending_delete_id").toInt(), -1);
        EXPECT_EQ(ui.quick()->property("pending_delete_name").toString(), "");
    }
    EXPECT_TRUE(calls.isEmpty()) << "Cancel deletes nothing";
}

TEST_F(ItemDialogs, ConfirmationDeletesOnceAndIgnoresEverythingBehindIt) {
    QQuickItem *shown = ask_to_delete_folder(4, "Old");
    // Asks for another folder while the first confirmation is open. The new request takes over the
    // open card, so 9 becomes the folder to delete and 4 is dropped.
    QMetaObject::invokeMethod(sidebar, "delete_requested", Q_ARG(int, 9), Q_ARG(QString, "New"),
                              Q_ARG(bool, true));
    // The false marks a connection, which is deleted without a question and leaves the pending
    // folder as it was.
    QMetaObject::invokeMethod(sidebar, "delete_requested", Q_ARG(int, 5), Q_ARG(QString, "host"),
                              Q_ARG(bool, false));
    ui.settle();
    EXPECT_EQ(calls, QStringList{"delete_item 5"})
        << "a connection goes at once, also while the confirmation shows";
    // The same item as before: the message changed in place and no second card was loaded.
    ASSERT_EQ(confirmation(), shown);
    EXPECT_TRUE(
        ui.find("message", shown)->property("text").toString().startsWith("Delete \"" + shown_name("New")));

    calls.clear();
    const bool dark = ui.window.theme()->get_is_dark();
    // Tries the control behind the card, the backdrop, a corner of the window and two keys; none
    // may close the card, delete or switch the theme.
    ui.click(ui.find("appearance-ta"));
    ui.click(ui.find("del-backdrop-ta", shown));
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ui.key(Qt::Key_Escape);
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.window.theme()->get_is_dark(), dark);
    EXPECT_EQ(confirmation(), shown);
    EXPECT_TRUE(calls.isEmpty());

    ui.click(ui.find("action_button", shown));
    // Exactly one call, for the folder asked about last.
    EXPECT_EQ(calls, QStringList{"delete_item 9"});
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_EQ(ui.quick()->property("pending_delete_name").toString(), "");
}

TEST_F(ItemDialogs, ConfirmationCardStaysCentredAndFitsLongNames) {
    ui.quick()->resize(1000, 700);
    ui.settle();
    QQuickItem *card = ui.find("card", ask_to_delete_folder(2, "Projects"));
    // Centred in the window: (1000 - 420) / 2 = 290 and (700 - 210) / 2 = 245.
    EXPECT_EQ(card->mapToScene(QPointF(0, 0)), QPointF(290, 245));
    EXPECT_EQ(card->size(), QSizeF(420, 210));
    QQuickItem *buttons = ui.find("action_button", card);
    EXPECT_EQ(buttons->mapToItem(card, QPointF(0, 0)).y(), 150);
    EXPECT_EQ(ui.find("message", card)->mapToItem(card, QPointF(0, 0)).y(), 78);
    ui.quick()->resize(1200, 800);
    ui.settle();
    // Unlike the popups, the open card follows the window: (1200 - 420) / 2 = 390 and (800 - 210)
    // / 2 = 295.
    EXPECT_EQ(card->mapToScene(QPointF(0, 0)), QPointF(390, 295));
    ui.click(ui.find("cancel_button", card));

    // 22 characters 30 times make a name of 660, too long for the normal card, which has to grow
    // and still fit the window, 800 high.
    card = ui.find("card", ask_to_delete_folder(2, QString("very long folder name ").repeated(30)));
    QQuickItem *message = ui.find("message", card);
    EXPECT_GT(card->height(), 210);
    EXPECT_LE(card->mapToScene(QPointF(0, card->height())).y(), 800);
    EXPECT_GE(card->mapToScene(QPointF(0, 0)).y(), 0);
    // contentHeight is the height of the laid-out text. The message item has to be that high, give
    // or take 1, or lines would be cut off.
    EXPECT_GE(message->height(), message->property("contentHeight").toReal() - 1)
        << "the whole message shows";
    // At least 16 between the message and the buttons, with half a unit allowed for rounding.
    EXPECT_LE(message->mapToItem(card, QPointF(0, message->height())).y() + 16,
              ui.find("action_button", card)->mapToItem(card, QPointF(0, 0)).y() + 0.5);

    ui.click(ui.find("cancel_button", card));
    // 20000 letters without a space offer no word break. For this name just the card's place
    // inside the window is checked, not that the whole message shows.
    card = ui.find("card", ask_to_delete_folder(2, QString("x").repeated(20000)));
    EXPECT_LE(card->mapToScene(QPointF(0, card->height())).y(), 800)
        << "a huge name never pushes the card out";
    EXPECT_GE(card->mapToScene(QPointF(0, 0)).y(), 0);
}

TEST_F(ItemDialogs, DialogsFollowTheTheme) {
    for (bool dark : {true, false}) {
        // Set before the dialogs open; both are then open together and are compared with the same
        // card colour.
        ui.window.theme()->set_is_dark(dark);
        request("new_folder_requested");
        QQuickItem *item = popup_item("new_folder_popup");
        QQuickItem *shown = ask_to_delete_folder(1, "F");
        const char *card_colour = dark ? "#1f1f22" : "#ffffff";
        using CardOf = std::pair<QQuickItem *, QQuickItem *>;
        // Pairs each coloured card with the item to search for its title, because both dialogs
        // have an element of that name.
        for (auto [card, under] :
             {CardOf{ui.find("panel", item), item}, CardOf{ui.find("card", shown), shown}}) {
            EXPECT_EQ(card->property("color").value<QColor>(), QColor(card_colour)) << dark;
            EXPECT_EQ(ui.find("title", under)->property("color").value<QColor>(),
                      QColor(dark ? "#f5f5f7" : "#1d1d1f"));
        }
        EXPECT_EQ(ui.find("message", shown)->property("color").value<QColor>(),
                  QColor(dark ? "#9d9da3" : "#5f5f66"));
        EXPECT_EQ(ui.find("badge_mark", shown)->property("color").value<QColor>(),
                  QColor(dark ? "#ff453a" : "#ff3b30"));
        // Both dialogs are closed, so the next round opens them afresh under the other theme.
        ui.click(in_popup("new_folder_popup", "cancel_button"));
        ui.click(ui.find("cancel_button", shown));
    }
}
