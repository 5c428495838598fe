/*
 * Raises the signals that the sidebar, overlays, popups and inspectors emit, and checks what the
 * root of the scene makes of them on MainWindow: changed properties and calls to registered
 * callbacks. The fixture writes the callbacks about selecting, loading and deleting into one log,
 * so a comparison covers both which calls came and in what order. Signals go through a helper that
 * lets the UI settle before the test looks at the result. Popups and overlays are looked up again
 * after an answer, because the answer may have closed them.
 */
#include <gtest/gtest.h>
#include <QTimer>

#include "ui_harness.h"

class RootHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // An entry is the callback's name and its id, as in "delete_item 5". One vector shared by
        // the five callbacks keeps the order between them.
        ui.window.on_switch_tab([this](int id) { calls.push_back("switch_tab " + std::to_string(id)); });
        ui.window.on_load_server_details(
            [this](int id) { calls.push_back("load_server_details " + std::to_string(id)); });
        ui.window.on_ssh_load_details(
            [this](int id) { calls.push_back("ssh_load_details " + std::to_string(id)); });
        ui.window.on_vnc_load_details(
            [this](int id) { calls.push_back("vnc_load_details " + std::to_string(id)); });
        ui.window.on_delete_item([this](int id) { calls.push_back("delete_item " + std::to_string(id)); });
        sidebar = ui.find("sidebar");
    }

    // Emits a signal by name through the meta-object. The arguments come wrapped in Q_ARG and have
    // to match the signal's parameter types, since invokeMethod returns false for a name or type
    // it cannot match.
    template <class... Args>
    void raise(QObject *target, const char *signal, Args... args) {
        // A fatal assertion leaves only this helper, so the calling test runs on after a signal
        // that could not be raised.
        ASSERT_TRUE(QMetaObject::invokeMethod(target, signal, args...)) << signal;
        ui.settle();
    }

    // The window keeps each open popup in a property of its own. A property without an object
    // converts to nullptr, which is how the tests recognise a closed popup.
    QObject *popup(const char *handle) { return ui.quick()->property(handle).value<QObject *>(); }
    // The named item is a loader and the dialog is what it has loaded. The result is nullptr both
    // for an unknown name and for a loader that holds nothing, so the name has to be right for
    // nullptr to mean closed.
    QObject *overlay(const char *name) {
        auto *loader = ui.find(name);
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

    UiHarness ui;
    QQuickItem *sidebar = nullptr;
    std::vector<std::string> calls;
};

TEST_F(RootHandlers, SelectingAnEntryLoadsItsProtocolsInspector) {
    struct Case {
        bool folder;
        const char *protocol;
        std::vector<std::string> expected;
    };
    // The protocol is matched with its case: "ssh" does not count as "SSH" and falls back to the
    // loader used for RDP. A folder calls nothing, whatever protocol it carries.
    const Case cases[] = {
        {false, "SSH", {"switch_tab -1", "ssh_load_details 9"}},
        {false, "VNC", {"switch_tab -1", "vnc_load_details 9"}},
        {false, "RDP", {"switch_tab -1", "load_server_details 9"}},
        {false, "ssh", {"switch_tab -1", "load_server_details 9"}},
        {true, "SSH", {}},
    };
    for (const auto &c : cases) {
        calls.clear();
        // An unlikely tab id, set anew for each case, so that any change to the shown tab can be
        // seen.
        ui.window.set_active_connection_tab(1000000);
        raise(sidebar, "item_selected", Q_ARG(int, 9), Q_ARG(QString, "entry"), Q_ARG(bool, c.folder),
              Q_ARG(QString, c.protocol));
        EXPECT_EQ(calls, c.expected) << c.protocol << " folder " << c.folder;
        // The selection is stored for folders too; only the loading is skipped.
        EXPECT_EQ(ui.window.get_selected_server_id(), 9);
        EXPECT_EQ(ui.window.get_selected_server_name(), "entry");
        EXPECT_EQ(ui.window.get_selected_is_folder(), c.folder);
        EXPECT_EQ(ui.window.get_selected_protocol(), c.protocol);
    }
    // The value left here comes from the last case, so the folder has to stay at the end of the
    // table.
    EXPECT_EQ(ui.window.get_active_connection_tab(), 1000000)
        << "selecting a folder leaves the shown tab alone";
}

TEST_F(RootHandlers, ClearingTheSelectionAlsoClearsTheSaveMessage) {
    for (const char *request : {"clear_selection"}) {
        // All five properties start from values other than the cleared ones, so each reset is
        // really observed.
        ui.window.set_selected_server_id(4);
        ui.window.set_selected_server_name("x");
        ui.window.set_selected_is_folder(true);
        ui.window.set_selected_protocol("VNC");
        ui.window.set_save_feedback("Saved");
        raise(sidebar, request);
        EXPECT_EQ(ui.window.get_selected_server_id(), -1);
        EXPECT_EQ(ui.window.get_selected_server_name(), "");
        EXPECT_FALSE(ui.window.get_selected_is_folder());
        // The protocol goes back to "RDP" rather than to an empty string, while the id uses -1 for
        // no selection.
        EXPECT_EQ(ui.window.get_selected_protocol(), "RDP");
        EXPECT_EQ(ui.window.get_save_feedback(), "");
    }
}

TEST_F(RootHandlers, FoldersAreDeletedOnlyAfterConfirmation) {
    // A connection is deleted at once and the confirmation never loads.
    raise(sidebar, "delete_requested", Q_ARG(int, 5), Q_ARG(QString, "host"), Q_ARG(bool, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"delete_item 5"}));
    EXPECT_EQ(overlay("overlay_DeleteFolderConfirmation"), nullptr);

    // Refusing comes first, so the second round also shows that the question can be asked again
    // for the same folder after a refusal.
    for (bool confirm : {false, true}) {
        calls.clear();
        raise(sidebar, "delete_requested", Q_ARG(int, 6), Q_ARG(QString, "Work"), Q_ARG(bool, true));
        EXPECT_TRUE(calls.empty());
        QObject *confirmation = overlay("overlay_DeleteFolderConfirmation");
        ASSERT_NE(confirmation, nullptr);
        EXPECT_EQ(confirmation->property("folder_name").toString(), "Work");
        // The answer unloads the dialog, so the pointer is not used after this and the overlay is
        // looked up afresh below.
        raise(confirmation, "answered", Q_ARG(bool, confirm));
        EXPECT_EQ(calls, confirm ? std::vector<std::string>{"delete_item 6"} : std::vector<std::string>{});
        // Both answers reset the pending id and name. With yes, id 6 still reaches delete_item, so
        // it has to be read before the reset.
        EXPECT_EQ(ui.quick()->property("pending_delete_id").toInt(), -1);
        EXPECT_EQ(ui.quick()->property("pending_delete_name").toString(), "");
        EXPECT_EQ(overlay("overlay_DeleteFolderConfirmation"), nullptr);
    }
}

TEST_F(RootHandlers, RenamingTwiceReplacesThePopupWithTheCurrentName) {
    ui.window.set_selected_server_id(3);
    ui.window.set_selected_server_name("alpha");
    raise(sidebar, "rename_requested");
    QObject *first = popup("rename_popup");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("opened").toBool());
    EXPECT_EQ(first->property("name_text").toString(), "alpha");
    // The edit is stored in the window's rename_text and the popup's field shows it from there.
    raise(first, "name_edited", Q_ARG(QString, "typed"));
    EXPECT_EQ(ui.quick()->property("rename_text").toString(), "typed");
    EXPECT_EQ(first->property("name_text").toString(), "typed");

    // QPointer turns null when its object is destroyed. The replaced popup may be gone already or
    // still await deletion, and the check below accepts the second case only if it is hidden.
    QPointer<QObject> first_alive(first);
    raise(sidebar, "rename_requested");
    QObject *second = popup("rename_popup");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first_alive.isNull() || !first_alive->property("visible").toBool());
    // The text typed into the first popup is dropped; the new one starts from the selected entry's
    // name.
    EXPECT_EQ(second->property("name_text").toString(), "alpha");
    EXPECT_EQ(second->property("closePolicy").toInt(), 0) << "no automatic close";
    // Centred in a window of 1000 by 700: a popup of 320 by 150 lies at x 340 and y 275.
    EXPECT_EQ(second->property("x").toReal(), (1000 - 320) / 2.0);
    EXPECT_EQ(second->property("y").toReal(), (700 - 150) / 2.0);

    std::vector<std::pair<int, QString>> edits;
    ui.window.on_edit_item([&](int id, const QString &name) { edits.emplace_back(id, name); });
    raise(second, "name_edited", Q_ARG(QString, "beta"));
    raise(second, "save", Q_ARG(QString, "beta"));
    // The save signal carries just the name, so the id 3 comes from the current selection.
    EXPECT_EQ(edits, (std::vector<std::pair<int, QString>>{{3, "beta"}}));
    EXPECT_EQ(popup("rename_popup"), nullptr);
}

TEST_F(RootHandlers, PopupsOfDifferentKindsStayOpenTogether) {
    // The two popups live in separate window properties, so opening the second one does not
    // replace the first.
    raise(sidebar, "new_folder_requested");
    raise(sidebar, "rename_requested");
    QObject *folder = popup("new_folder_popup");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->property("opened").toBool());
    EXPECT_TRUE(popup("rename_popup")->property("opened").toBool());

    QStringList added;
    ui.window.on_add_folder([&](const QString &name) { added << name; });
    raise(folder, "name_edited", Q_ARG(QString, "Lab"));
    raise(folder, "create", Q_ARG(QString, "Lab"));
    EXPECT_EQ(added, QStringList{"Lab"});
    EXPECT_EQ(popup("new_folder_popup"), nullptr);
    // Creating the folder closes its own popup only; the rename popup waits for its own answer.
    ASSERT_NE(popup("rename_popup"), nullptr);
    raise(popup("rename_popup"), "cancel");
    EXPECT_EQ(popup("rename_popup"), nullptr);
}

TEST_F(RootHandlers, NewConnectionKeepsTheLastProtocolAndEmptiesTheName) {
    QStringList created;
    // Each callback adds its protocol to the name, so the list shows which of the three was
    // chosen.
    ui.window.on_add_server([&](const QString &name) { created << "RDP " + name; });
    ui.window.on_add_ssh_server([&](const QString &name) { created << "SSH " + name; });
    ui.window.on_add_vnc_server([&](const QString &name) { created << "VNC " + name; });

    raise(sidebar, "new_connection_requested");
    QObject *first = popup("new_connection_popup");
    EXPECT_EQ(first->property("protocol").toString(), "RDP");
    raise(first, "name_edited", Q_ARG(QString, "box"));
    raise(first, "protocol_chosen", Q_ARG(QString, "SSH"));
    EXPECT_EQ(first->property("protocol").toString(), "SSH");
    // The create signal has no protocol argument. The one chosen before decides the callback, here
    // the SSH one.
    raise(first, "create", Q_ARG(QString, "box"));
    EXPECT_EQ(popup("new_connection_popup"), nullptr);

    raise(sidebar, "new_connection_requested");
    QObject *second = popup("new_connection_popup");
    // The chosen protocol outlives the popup, while the name typed for "box" does not.
    EXPECT_EQ(second->property("protocol").toString(), "SSH");
    EXPECT_EQ(second->property("name_text").toString(), "");
    raise(second, "name_edited", Q_ARG(QString, "screen"));
    raise(second, "protocol_chosen", Q_ARG(QString, "VNC"));
    raise(second, "create", Q_ARG(QString, "screen"));
    EXPECT_EQ(created, (QStringList{"SSH box", "VNC screen"}));
}

TEST_F(RootHandlers, DuplicatingOffersToRenameTheCopy) {
    // Like the tree controller: once the store has made the copy, it is selected and offered.
    ui.window.on_duplicate_item([&](int id) {
        // A zero timer fires in a later turn of the event loop, after the duplicate request has
        // returned. The id is captured by value because the callback's parameter is gone by then.
        QTimer::singleShot(0, [&, id] {
            ui.window.set_selected_server_id(id + 100);
            ui.window.set_selected_server_name(ui.window.get_selected_server_name() + " (copy)");
            // The offer comes last, since it is honoured only if its id is the selected one: 8
            // becomes 108 in both, and the popup then reads the name "db (copy)".
            ui.window.set_rename_offer_id(id + 100);
        });
    });
    ui.window.set_selected_server_id(8);
    ui.window.set_selected_server_name("db");
    raise(sidebar, "duplicate_requested", Q_ARG(int, 8));
    ui.settle(20);
    ASSERT_NE(popup("rename_popup"), nullptr);
    EXPECT_EQ(popup("rename_popup")->property("name_text").toString(), "db (copy)");
    EXPECT_EQ(ui.window.get_rename_offer_id(), -1) << "the offer is taken";

    // An offer for an entry that is no longer selected (the user moved on) opens nothing.
    raise(popup("rename_popup"), "cancel");
    // The selection is still 108, so 55 does not match. The offer is reset to -1 all the same and
    // cannot open a popup later.
    ui.window.set_rename_offer_id(55);
    ui.settle();
    EXPECT_EQ(popup("rename_popup"), nullptr);
    EXPECT_EQ(ui.window.get_rename_offer_id(), -1);
}

TEST_F(RootHandlers, SidebarRequestsAreForwarded) {
    QStringList seen;
    ui.window.on_search_changed([&](const QString &text) { seen << "search " + text; });
    ui.window.on_toggle_folder([&](int id) { seen << QString("toggle %1").arg(id); });
    // The dragged entry travels as text and the target as a number; -1 is passed on unchanged.
    ui.window.on_move_item(
        [&](const QString &dragged, int target) { seen << QString("move %1 %2").arg(dragged).arg(target); });
    raise(sidebar, "search_edited", Q_ARG(QString, "web"));
    raise(sidebar, "toggle_requested", Q_ARG(int, 4));
    raise(sidebar, "move_requested", Q_ARG(QString, "12"), Q_ARG(int, -1));
    EXPECT_EQ(seen, (QStringList{"search web", "toggle 4", "move 12 -1"}));

    // This request has no callback in the test: the root sets backup_mode itself, and that loads
    // the dialog.
    raise(sidebar, "backup_requested");
    EXPECT_EQ(ui.window.get_backup_mode(), 1);
    EXPECT_NE(overlay("overlay_BackupDialog"), nullptr);
}

TEST_F(RootHandlers, DialogAnswersReachTheirCallbacks) {
    // A non-empty error is what shows the dialog, so dismissing it empties the text, and
    // switch_tab -1 follows.
    ui.window.set_connection_error("refused");
    ui.settle();
    raise(overlay("overlay_ConnectionErrorDialog"), "dismissed");
    EXPECT_EQ(ui.window.get_connection_error(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"switch_tab -1"}));

    // The visibility is read inside the callback. The expected {1, false} therefore proves that
    // the prompt is hidden before the answer is reported.
    std::vector<std::pair<int, bool>> answers;  // (answer, prompt still visible)
    ui.window.on_cert_prompt_response(
        [&](int answer) { answers.emplace_back(answer, ui.window.get_cert_prompt_visible()); });
    ui.window.set_cert_prompt_visible(true);
    ui.settle();
    // The edited signal names a window property and brings its new value as a QVariant, so one
    // signal serves differently typed fields.
    raise(overlay("overlay_CertificateTrustDialog"), "edited", Q_ARG(QString, "cert_prompt_trust_always"),
          Q_ARG(QVariant, true));
    EXPECT_TRUE(ui.window.get_cert_prompt_trust_always());
    raise(overlay("overlay_CertificateTrustDialog"), "answered", Q_ARG(int, 1));
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, false}}));

    std::vector<bool> consent;
    ui.window.on_consent_response([&](bool allow) { consent.push_back(allow); });
    ui.window.set_consent_prompt_visible(true);
    ui.settle();
    raise(overlay("overlay_ConsentDialog"), "answered", Q_ARG(bool, false));
    EXPECT_FALSE(ui.window.get_consent_prompt_visible());
    EXPECT_EQ(consent, std::vector<bool>{false});

    std::vector<bool> reporting;
    ui.window.on_crash_reporting_changed([&](bool on) { reporting.push_back(on); });
    // Whether help is shown is a property of the quick window, not of MainWindow as with the other
    // dialogs here.
    ui.quick()->setProperty("help_visible", true);
    ui.settle();
    raise(overlay("overlay_HelpDialog"), "crash_reporting_toggled", Q_ARG(bool, true));
    // The toggle has to do both: store the new setting and report it to the callback.
    EXPECT_TRUE(ui.window.get_crash_reporting_enabled());
    EXPECT_EQ(reporting, std::vector<bool>{true});
    raise(overlay("overlay_HelpDialog"), "close_requested");
    EXPECT_EQ(overlay("overlay_HelpDialog"), nullptr);
}

TEST_F(RootHandlers, ViewsEditAndRaiseThroughTheWindow) {
    ui.window.set_server_ip("10.0.0.1");
    ui.settle();
    QObject *inspector = ui.find("view_ServerInspector")->property("item").value<QObject *>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->property("server_ip").toString(), "10.0.0.1");
    // The value goes down to the inspector by binding and comes back up as a named edit, which the
    // root writes to the window.
    raise(inspector, "edited", Q_ARG(QString, "server_ip"), Q_ARG(QVariant, QString("10.0.0.2")));
    EXPECT_EQ(ui.window.get_server_ip(), "10.0.0.2");

    std::vector<int> browsed;
    ui.window.on_browse_folder([&](int id) { browsed.push_back(id); });
    raise(inspector, "browse_folder", Q_ARG(int, 2));
    EXPECT_EQ(browsed, std::vector<int>{2});

    ui.window.set_selected_server_id(2);
    ui.window.set_selected_is_folder(true);
    ui.window.set_save_feedback("Saved");
    // The inspector's own signal clears the selection and the save message, as the sidebar's
    // clear_selection does.
    raise(inspector, "deselect_folder");
    EXPECT_EQ(ui.window.get_selected_server_id(), -1);
    EXPECT_EQ(ui.window.get_save_feedback(), "");

    // Protocol, folder flag and id together decide which inspector is loaded, so the UI settles
    // only after all three are set.
    ui.window.set_selected_protocol("SSH");
    ui.window.set_selected_is_folder(false);
    ui.window.set_selected_server_id(2);
    ui.settle();
    QObject *ssh = ui.find("view_SshInspector")->property("item").value<QObject *>();
    ASSERT_NE(ssh, nullptr);
    QStringList saved;
    // The six strings are filled in by one arg call, so a percent sign within one value is not
    // taken for another's place. Distinct values make a swapped argument visible, and the bool
    // prints as 1.
    ui.window.on_save_ssh_details([&](int id, const QString &host, const QString &port, const QString &user,
                                      const QString &key, const QString &jump, const QString &keepalive,
                                      bool agent) {
        saved << QString("%1 %2 %3 %4 %5 %6 %7 %8")
                     .arg(id)
                     .arg(host, port, user, key, jump, keepalive)
                     .arg(agent);
    });
    raise(ssh, "save_ssh_details", Q_ARG(int, 2), Q_ARG(QString, "h"), Q_ARG(QString, "22"),
          Q_ARG(QString, "u"), Q_ARG(QString, "k"), Q_ARG(QString, "j"), Q_ARG(QString, "30"),
          Q_ARG(bool, true));
    EXPECT_EQ(saved, QStringList{"2 h 22 u k j 30 1"});
}
