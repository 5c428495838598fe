/*
 * Checks the window object on its own, with no interface loaded: the values it starts with, when
 * it signals a change, how calls reach their handlers, how its list models follow new rows, and
 * how other threads may reach it. Each test builds its own window and drives everything directly.
 * Closures posted to the window run only when a test calls processEvents(), so a test decides
 * whether the window is still there by then. The last test marks the event loop as ended, which is
 * not tied to one window.
 */
#include "window/main_window.h"
#include "peers/core_application.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QMetaProperty>

#include <thread>

namespace {

class MainWindowTest : public testing::Test {
protected:
    // A process can have only one Qt application object, so it is ensured once for the suite and
    // not made by each test.
    static void SetUpTestSuite() { peers::ensure_core_application(); }
};

// Reads a property by its name through the meta-object, so a renamed or dropped property fails at
// run time with its name. The failure does not stop the test: an invalid QVariant comes back and
// the remaining names are still checked.
QVariant read(const MainWindow &window, const char *name) {
    const int index = window.metaObject()->indexOfProperty(name);
    EXPECT_GE(index, 0) << "no property " << name;
    return index < 0 ? QVariant() : window.metaObject()->property(index).read(&window);
}

}  // namespace

TEST_F(MainWindowTest, EveryPropertyStartsAtItsValue) {
    MainWindow window;
    // The port, the keepalive and the resolution scale are expected as strings, not numbers. Only
    // what is listed is compared, so a new property needs a row here to be covered; images and
    // list models follow separately below.
    const std::vector<std::pair<const char *, QVariant>> expected = {
        {"app_version", QString()},
        {"diagnostics_path", QString()},
        {"crash_reporting_enabled", false},
        {"consent_prompt_visible", false},
        {"toolbar_pinned", false},
        {"sidebar_visible", true},
        {"session_mic_active", false},
        {"selected_server_id", -1},
        {"selected_server_name", QString()},
        {"selected_is_folder", false},
        {"selected_protocol", QString("RDP")},
        {"save_feedback", QString()},
        {"server_ip", QString()},
        {"server_port", QString("3389")},
        {"server_username", QString()},
        {"server_password", QString()},
        {"server_password_storage", QString()},
        {"server_resolution", QString("Adaptive")},
        {"server_resolution_scale", QString("100%")},
        {"server_quality", QString("Medium")},
        {"server_security_protocol", QString("Auto")},
        {"server_enable_clipboard", true},
        {"server_enable_audio", true},
        {"server_enable_microphone", false},
        {"server_enable_drive", false},
        {"server_drive_path", QString()},
        {"server_drive_label", QString("Shared")},
        {"server_drive_read_only", true},
        {"vnc_security_mode", QString("TLS")},
        {"vnc_color_depth", QString("TrueColor")},
        {"vnc_enable_clipboard", true},
        {"vnc_shared_session", true},
        {"vnc_view_only", false},
        {"vnc_clipboard_locked", false},
        {"vnc_unencrypted_locked", false},
        {"vnc_view_only_locked", false},
        {"ssh_use_custom_key", false},
        {"ssh_identity_file", QString()},
        {"ssh_use_jump_host", false},
        {"ssh_jump_host", QString()},
        {"ssh_keepalive", QString("30")},
        {"ssh_forward_agent", false},
        {"ssh_agent_forwarding_locked", false},
        {"active_connection_tab", -1},
        {"is_connecting", false},
        {"active_pointer_hotspot_x", 0},
        {"active_pointer_hotspot_y", 0},
        {"active_pointer_visible", false},
        {"rdp_notice", QString()},
        {"vnc_is_connecting", false},
        {"vnc_banner", QString()},
        {"vnc_pointer_hotspot_x", 0},
        {"vnc_pointer_hotspot_y", 0},
        {"vnc_pointer_visible", false},
        {"terminal_cursor_col", 0},
        {"terminal_cursor_row", 0},
        {"terminal_cursor_cols", 1},
        {"terminal_cursor_visible", true},
        {"terminal_scroll_history", 0},
        {"terminal_scroll_offset", 0},
        {"terminal_banner", QString()},
        {"terminal_slots", QVariantList()},
        {"terminal_font_size", 15.0},
        {"terminal_probe_w", 0.0},
        {"terminal_probe_h", 0.0},
        {"connection_error_title", QString("Connection failed")},
        {"connection_error", QString()},
        {"backup_mode", 0},
        {"backup_message", QString()},
        {"backup_passphrase", QString()},
        {"backup_importing", false},
        {"cert_prompt_visible", false},
        {"cert_prompt_host", QString()},
        {"cert_prompt_fingerprint", QString()},
        {"cert_prompt_subject", QString()},
        {"cert_prompt_issuer", QString()},
        {"cert_prompt_changed", false},
        {"cert_prompt_issuer_matches_previous", false},
        {"cert_prompt_trust_always", false},
        {"cert_prompt_seconds_left", 120},
        {"active_rdp_frame_damage", QRect()},
    };
    for (const auto &[name, value] : expected) EXPECT_EQ(read(window, name), value) << name;

    // An unset image is a null QImage. A missing property would convert to a null image as well,
    // so a wrong name is caught only by the check inside read().
    for (const char *image :
         {"active_rdp_frame", "active_pointer_image", "active_vnc_frame", "vnc_pointer_image"})
        EXPECT_TRUE(read(window, image).value<QImage>().isNull()) << image;
    for (const char *list :
         {"servers", "connection_tabs", "ssh_tabs", "vnc_tabs", "terminal_rows", "terminal_selection"}) {
        auto *model = read(window, list).value<RowModelBase *>();
        // This must end the test, since the pointer is used on the next line; it is null if the
        // property does not hold a row model.
        ASSERT_NE(model, nullptr) << list;
        EXPECT_EQ(model->count(), 0) << list;
    }
    EXPECT_FALSE(window.theme()->get_is_dark());
}

TEST_F(MainWindowTest, PropertiesNotifyOnlyOnChange) {
    MainWindow window;
    int changes = 0;
    QObject::connect(&window, &MainWindow::server_port_changed, [&] { ++changes; });
    // This is the value the window starts with, so it must not signal. Of the three calls only the
    // second changes anything, which gives the count of 1.
    window.set_server_port("3389");
    window.set_server_port("3390");
    window.set_server_port("3390");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(window.get_server_port(), "3390");
}

TEST_F(MainWindowTest, SecondHandlerReplacesTheFirstAndNoHandlerDoesNothing) {
    MainWindow window;
    // No handler is set for this call yet; it has to return without doing anything.
    window.invoke_delete_item(3);
    std::vector<std::string> calls;
    window.on_edit_item([&](int id, const QString &name) {
        calls.push_back("first " + std::to_string(id) + name.toStdString());
    });
    window.on_edit_item([&](int id, const QString &name) {
        calls.push_back("second " + std::to_string(id) + name.toStdString());
    });
    // The window lives on this thread, so the call by name runs at once without the event loop. It
    // must reach the same handler as the direct call after it.
    QMetaObject::invokeMethod(&window, "edit_item", Q_ARG(int, 7), Q_ARG(QString, "x"));
    window.invoke_edit_item(8, "y");
    EXPECT_EQ(calls, (std::vector<std::string>{"second 7x", "second 8y"}));
}

TEST_F(MainWindowTest, ListModelUpdatesRowsInPlace) {
    MainWindow window;
    auto *model = window.get_connection_tabs();
    // These count signals, not rows, because one signal can cover a range of neighbouring rows.
    int inserted = 0, removed = 0, changed = 0, resets = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // From empty, rows 1 and 2 arrive in one insertion. The next call changes only the status of
    // row 1 and appends row 3, so row 2 stays silent; the last removes rows 2 and 3 together. That
    // makes two insertions, one change and one removal.
    window.set_connection_tabs({{1, "a", "connecting"}, {2, "b", "connecting"}});
    window.set_connection_tabs({{1, "a", "connected"}, {2, "b", "connecting"}, {3, "c", "connecting"}});
    window.set_connection_tabs({{1, "a", "connected"}});
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(removed, 1);
    // A reset would make an attached view rebuild all its rows, losing what it keeps for each.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(model->count(), 1);
    const auto roles = model->roleNames();
    EXPECT_EQ(model->data(model->index(0), roles.key("status")).toString(), "connected");
    EXPECT_EQ(model->data(model->index(0), roles.key("name")).toString(), "a");
}

TEST_F(MainWindowTest, WeakHandleUpgradesOnlyOnItsThreadWhileTheWindowLives) {
    auto window = std::make_unique<MainWindow>();
    WeakWindow weak = as_weak(*window);
    EXPECT_EQ(weak.upgrade(), window.get());
    // Starts as non-null, so the check below passes only if the other thread really got null. The
    // join comes before the read, so the two threads never touch the variable at once.
    MainWindow *seen_elsewhere = window.get();
    std::thread([&] { seen_elsewhere = weak.upgrade(); }).join();
    EXPECT_EQ(seen_elsewhere, nullptr);
    // The handle outlives the window here and has to give null, not a dangling pointer.
    window.reset();
    EXPECT_EQ(weak.upgrade(), nullptr);
}

TEST_F(MainWindowTest, PostedClosuresRunOnTheUiThreadAndAreDroppedWithTheWindow) {
    auto window = std::make_unique<MainWindow>();
    WeakWindow weak = as_weak(*window);
    // The thread takes its own copy of the handle and leaves the window itself alone. Joining
    // first makes sure the closure is queued before the events are processed.
    std::thread([weak] {
        EXPECT_TRUE(post_to_ui(weak, [](MainWindow &w) { w.set_backup_message("from worker"); }));
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->get_backup_message(), "from worker");

    bool ran = false;
    // True means only that the closure was queued. The window goes before the queue is processed,
    // so the closure must be dropped, not run with a window that is gone.
    EXPECT_TRUE(post_to_ui(weak, [&](MainWindow &) { ran = true; }));
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(MainWindowTest, HeadlessWindowReportsItsPreferredSize) {
    MainWindow window;
    // With no real window behind the object, callers still get a usable size and scale instead of
    // zeros.
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_EQ(window.physical_size(), QSize(1000, 700));
    EXPECT_EQ(window.scale_factor(), 1.0);
}

TEST_F(MainWindowTest, NothingIsPostedOnceTheEventLoopHasEnded) {
    MainWindow window;
    // Nothing in this test takes the mark back, so later tests in the same process could find
    // their posts refused; keep this one last.
    ui_loop::mark_ended();
    bool ran = false;
    // The window is still alive, so the refusal comes from the ended loop alone. False tells the
    // caller that the closure will not run, and processing events afterwards shows that nothing
    // was queued all the same.
    EXPECT_FALSE(post_to_ui(as_weak(window), [&](MainWindow &) { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
