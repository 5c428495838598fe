#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

#include "common/job_threads.h"
#include "window/changes_in_flight.h"
#include "window/close_gate.h"
#include "window/main_window_macros.h"
#include "window/main_window_rows.h"
#include "window/picture_lock.h"
#include "window/row_list_model.h"

// The UI global of the colour scheme; every component reads is_dark to pick its colours.
class Theme : public QObject {
    Q_OBJECT
    QN_PROPERTY(bool, is_dark, false)
public:
    using QObject::QObject;
    void set_is_dark_value(bool dark) { set_is_dark(dark); }
};

// The whole public interface of the main window: every property the UI shows or edits and every
// callback the UI raises. Controllers talk to the window only through this object, and only on
// the UI thread. It needs no QML engine, so controllers are testable headless.
class MainWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(Theme *theme READ theme CONSTANT)
    QN_CALLBACK_TABLE

    // Shell, appearance and crash reporting
    QN_PROPERTY(QString, app_version, QString())
    QN_PROPERTY(QString, diagnostics_path, QString())
    QN_PROPERTY(bool, crash_reporting_enabled, false)
    QN_PROPERTY(bool, crash_reporting_available, true)
    QN_PROPERTY(bool, consent_prompt_visible, false)
    QN_PROPERTY(bool, toolbar_pinned, false)
    QN_PROPERTY(bool, sidebar_visible, true)
    QN_PROPERTY(bool, session_mic_active, false)
    // The window's X window has the keyboard, as the X server tells it (quick/keyboard_watch.h):
    // false from the moment another client takes it, e.g. a window manager's Alt+Tab, even when
    // the window is back before the toolkit deactivates it. Sessions let go of their keys then.
    QN_PROPERTY(bool, window_has_keyboard, false)

    // Connection tree and selection
    QN_LIST_PROPERTY(ServerNode, servers)
    QN_PROPERTY(int, selected_server_id, -1)
    QN_PROPERTY(QString, selected_server_name, QString())
    QN_PROPERTY(bool, selected_is_folder, false)
    QN_PROPERTY(QString, selected_protocol, QStringLiteral("RDP"))
    QN_PROPERTY(QString, save_feedback, QString())
    // Why the latest search could not run ("" when it ran).
    QN_PROPERTY(QString, search_status, QString())
    // The query of the search field (trimmed, lower-cased; "" for none): `servers` lists the
    // search's results while it is not empty, and every refresh of the rows lists them for it.
    // The tree controller sets it as the field changes.
    QN_PROPERTY(QString, search_query, QString())
    // An entry the window offers to rename (a copy a duplicate has just made): the window opens
    // the rename popup on it while it is selected and sets this back to -1.
    QN_PROPERTY(int, rename_offer_id, -1)

    // Inspector fields shared by the three inspectors
    QN_PROPERTY(QString, server_ip, QString())
    QN_PROPERTY(QString, server_port, QStringLiteral("3389"))
    QN_PROPERTY(QString, server_username, QString())
    QN_PROPERTY(QString, server_password, QString())

    // RDP inspector
    QN_PROPERTY(QString, server_password_storage, QString())
    QN_PROPERTY(QString, server_resolution, QStringLiteral("Adaptive"))
    QN_PROPERTY(QString, server_resolution_scale, QStringLiteral("100%"))
    QN_PROPERTY(QString, server_quality, QStringLiteral("Medium"))
    QN_PROPERTY(QString, server_security_protocol, QStringLiteral("Auto"))
    QN_PROPERTY(bool, server_enable_clipboard, true)
    QN_PROPERTY(bool, server_enable_audio, true)
    QN_PROPERTY(bool, server_enable_microphone, false)
    QN_PROPERTY(bool, server_enable_drive, false)
    QN_PROPERTY(QString, server_drive_path, QString())
    QN_PROPERTY(QString, server_drive_label, QStringLiteral("Shared"))
    QN_PROPERTY(bool, server_drive_read_only, true)
    // True from a load request until its stored values have arrived; Save and Connect wait for it.
    QN_PROPERTY(bool, server_details_loading, false)
    // The entry whose stored values the inspector form holds (-1: none); only its form is saved.
    QN_PROPERTY(int, server_details_id, -1)
    // Why the selected entry could not be read ("" when it could); the form offers to read again.
    QN_PROPERTY(QString, server_details_error, QString())
    // Where the form's password stands: "" it is the stored one or what the user typed,
    // "reading" on its way from the keyring, "locked" kept only in a locked keyring. Until the
    // user types one, a save leaves the stored password as it is.
    QN_PROPERTY(QString, server_password_state, QString())
    // True from a save request until its outcome has arrived; the form shows "Saving…".
    QN_PROPERTY(bool, server_details_saving, false)

    // VNC inspector
    QN_PROPERTY(QString, vnc_security_mode, QStringLiteral("TLS"))
    QN_PROPERTY(QString, vnc_color_depth, QStringLiteral("TrueColor"))
    QN_PROPERTY(bool, vnc_enable_clipboard, true)
    QN_PROPERTY(bool, vnc_shared_session, true)
    QN_PROPERTY(bool, vnc_view_only, false)
    QN_PROPERTY(bool, vnc_clipboard_locked, false)
    QN_PROPERTY(bool, vnc_unencrypted_locked, false)
    QN_PROPERTY(bool, vnc_view_only_locked, false)
    // The form's port passes the one port rule of Save and Connect.
    QN_PROPERTY(bool, vnc_port_valid, true)

    // SSH inspector
    QN_PROPERTY(bool, ssh_use_custom_key, false)
    QN_PROPERTY(QString, ssh_identity_file, QString())
    QN_PROPERTY(bool, ssh_use_jump_host, false)
    QN_PROPERTY(QString, ssh_jump_host, QString())
    QN_PROPERTY(QString, ssh_keepalive, QStringLiteral("30"))
    QN_PROPERTY(bool, ssh_forward_agent, false)
    QN_PROPERTY(bool, ssh_agent_forwarding_locked, false)

    // Session tabs and views
    QN_PROPERTY(int, active_connection_tab, -1)
    QN_LIST_PROPERTY(ConnectionTab, connection_tabs)
    QN_LIST_PROPERTY(ConnectionTab, ssh_tabs)
    QN_LIST_PROPERTY(ConnectionTab, vnc_tabs)
    QN_PROPERTY(bool, is_connecting, false)
    QN_IMAGE_PROPERTY(active_rdp_frame)
    // What changed in the pixels of active_rdp_frame since it was set before; set before it.
    QN_PROPERTY(QRect, active_rdp_frame_damage, QRect())
    // The lock under which the session changes the pixels of active_rdp_frame; set before it.
    QN_PROPERTY(PictureLock, active_rdp_frame_lock, PictureLock())
    QN_IMAGE_PROPERTY(active_pointer_image)
    QN_PROPERTY(int, active_pointer_hotspot_x, 0)
    QN_PROPERTY(int, active_pointer_hotspot_y, 0)
    QN_PROPERTY(bool, active_pointer_visible, false)
    // A note over the shown RDP session, e.g. a device it has to do without; empty: none.
    QN_PROPERTY(QString, rdp_notice, QString())
    QN_IMAGE_PROPERTY(active_vnc_frame)
    // What changed in the pixels of active_vnc_frame since it was set before; set before it.
    QN_PROPERTY(QRect, active_vnc_frame_damage, QRect())
    // The lock under which the session changes the pixels of active_vnc_frame; set before it.
    QN_PROPERTY(PictureLock, active_vnc_frame_lock, PictureLock())
    QN_PROPERTY(bool, vnc_is_connecting, false)
    QN_PROPERTY(QString, vnc_banner, QString())
    QN_IMAGE_PROPERTY(vnc_pointer_image)
    QN_PROPERTY(int, vnc_pointer_hotspot_x, 0)
    QN_PROPERTY(int, vnc_pointer_hotspot_y, 0)
    QN_PROPERTY(bool, vnc_pointer_visible, false)

    // Terminal of the shown SSH tab
    QN_LIST_PROPERTY(TermRow, terminal_rows)
    // The screen row at which each row slot of terminal_rows is drawn.
    QN_PROPERTY(QVariantList, terminal_slots, QVariantList())
    QN_LIST_PROPERTY(SelRect, terminal_selection)
    QN_PROPERTY(int, terminal_cursor_col, 0)
    QN_PROPERTY(int, terminal_cursor_row, 0)
    // Cells the cursor covers: 2 on a wide character.
    QN_PROPERTY(int, terminal_cursor_cols, 1)
    QN_PROPERTY(bool, terminal_cursor_visible, true)
    QN_PROPERTY(int, terminal_scroll_history, 0)
    QN_PROPERTY(int, terminal_scroll_offset, 0)
    QN_PROPERTY(QString, terminal_banner, QString())
    QN_PROPERTY(qreal, terminal_font_size, 15.0)
    QN_PROPERTY(qreal, terminal_probe_w, 0.0)
    QN_PROPERTY(qreal, terminal_probe_h, 0.0)
    // The area the terminal view fills, in logical pixels; the window tells it also while no SSH
    // tab is shown, so a new tab's terminal starts at the size it is shown at. Empty until laid out.
    QN_PROPERTY(QSizeF, terminal_area, QSizeF())

    // Dialogs
    QN_PROPERTY(QString, connection_error_title, QStringLiteral("Connection failed"))
    QN_PROPERTY(QString, connection_error, QString())
    QN_PROPERTY(int, backup_mode, 0)
    QN_PROPERTY(QString, backup_message, QString())
    QN_PROPERTY(QString, backup_passphrase, QString())
    // True from an import's confirmation until its outcome has arrived; the dialog's import
    // buttons wait for it.
    QN_PROPERTY(bool, backup_importing, false)

    // Certificate prompt
    QN_PROPERTY(bool, cert_prompt_visible, false)
    QN_PROPERTY(QString, cert_prompt_host, QString())
    QN_PROPERTY(QString, cert_prompt_fingerprint, QString())
    QN_PROPERTY(QString, cert_prompt_subject, QString())
    QN_PROPERTY(QString, cert_prompt_issuer, QString())
    QN_PROPERTY(bool, cert_prompt_changed, false)
    // The changed certificate is a renewal of the pinned one, proven by OpenSSL's verification.
    QN_PROPERTY(bool, cert_prompt_issuer_matches_previous, false)
    QN_PROPERTY(bool, cert_prompt_trust_always, false)
    QN_PROPERTY(int, cert_prompt_seconds_left, 120)

    // Callbacks
    QN_CALLBACK(theme_changed, (bool dark), (dark))
    QN_CALLBACK(toolbar_pin_changed, (bool pinned), (pinned))
    QN_CALLBACK(toggle_sidebar, (), ())
    QN_CALLBACK(consent_response, (bool allow), (allow))
    QN_CALLBACK(crash_reporting_changed, (bool enabled), (enabled))
    QN_CALLBACK(cert_prompt_response, (int answer), (answer))
    QN_CALLBACK(search_changed, (const QString &text), (text))
    QN_CALLBACK(toggle_folder, (int id), (id))
    QN_CALLBACK(move_item, (const QString &dragged_id, int target_id), (dragged_id, target_id))
    QN_CALLBACK(add_folder, (const QString &name), (name))
    QN_CALLBACK(add_server, (const QString &name), (name))
    QN_CALLBACK(add_ssh_server, (const QString &name), (name))
    QN_CALLBACK(add_vnc_server, (const QString &name), (name))
    QN_CALLBACK(edit_item, (int id, const QString &name), (id, name))
    QN_CALLBACK(delete_item, (int id), (id))
    QN_CALLBACK(duplicate_item, (int id), (id))
    QN_CALLBACK(load_server_details, (int id), (id))
    QN_CALLBACK(ssh_load_details, (int id), (id))
    QN_CALLBACK(vnc_load_details, (int id), (id))
    QN_CALLBACK(save_server_details,
                (int id, const QString &address, const QString &port, const QString &username,
                 const QString &password, const QString &resolution, bool clipboard, bool audio,
                 bool microphone, const QString &security_protocol, const QString &quality),
                (id, address, port, username, password, resolution, clipboard, audio, microphone,
                 security_protocol, quality))
    QN_CALLBACK(connect_rdp,
                (int id, const QString &address, const QString &port, const QString &username,
                 const QString &password, const QString &resolution, bool clipboard, bool audio,
                 bool microphone, const QString &security_protocol, const QString &quality),
                (id, address, port, username, password, resolution, clipboard, audio, microphone,
                 security_protocol, quality))
    QN_CALLBACK(browse_folder, (int id), (id))
    // The user asks to unlock the keyring that holds entry `id`'s password.
    QN_CALLBACK(unlock_keyring, (int id), (id))
    QN_CALLBACK(save_vnc_details,
                (int id, const QString &host, const QString &port, const QString &username,
                 const QString &password, const QString &security_mode, bool view_only, bool shared_session,
                 const QString &color_depth, bool clipboard),
                (id, host, port, username, password, security_mode, view_only, shared_session, color_depth,
                 clipboard))
    QN_CALLBACK(connect_vnc,
                (int id, const QString &host, const QString &port, const QString &username,
                 const QString &password, const QString &security_mode, bool view_only, bool shared_session,
                 const QString &color_depth, bool clipboard),
                (id, host, port, username, password, security_mode, view_only, shared_session, color_depth,
                 clipboard))
    QN_CALLBACK(save_ssh_details,
                (int id, const QString &host, const QString &port, const QString &username,
                 const QString &identity_file, const QString &jump_host, const QString &keepalive,
                 bool forward_agent),
                (id, host, port, username, identity_file, jump_host, keepalive, forward_agent))
    QN_CALLBACK(connect_ssh,
                (int id, const QString &host, const QString &port, const QString &username,
                 const QString &identity_file, const QString &jump_host, const QString &keepalive,
                 bool forward_agent),
                (id, host, port, username, identity_file, jump_host, keepalive, forward_agent))
    QN_CALLBACK(browse_identity_file, (), ())
    QN_CALLBACK(switch_tab, (int tab_id), (tab_id))
    QN_CALLBACK(close_tab, (int tab_id), (tab_id))
    QN_CALLBACK(switch_ssh_tab, (int tab_id), (tab_id))
    QN_CALLBACK(close_ssh_tab, (int tab_id), (tab_id))
    QN_CALLBACK(switch_vnc_tab, (int tab_id), (tab_id))
    QN_CALLBACK(close_vnc_tab, (int tab_id), (tab_id))
    // `text` is the key's text as the session view gives it, `x_keycode` the key's X keycode
    // (Wayland's keycodes are X's too), 0 where none is known; `locks` the lock keys on before it
    // (RDP's KBD_SYNC_* flags of Caps Lock and Num Lock), -1 where the platform does not tell.
    QN_CALLBACK(rdp_key_event, (const QString &text, bool pressed, int x_keycode, int locks),
                (text, pressed, x_keycode, locks))
    QN_CALLBACK(rdp_mouse_event,
                (double x, double y, double view_width, double view_height, int button, bool pressed,
                 bool move),
                (x, y, view_width, view_height, button, pressed, move))
    QN_CALLBACK(rdp_scroll_event,
                (double x, double y, double view_width, double view_height, double dx, double dy),
                (x, y, view_width, view_height, dx, dy))
    QN_CALLBACK(rdp_resize, (double width, double height), (width, height))
    QN_CALLBACK(rdp_focus_lost, (), ())
    QN_CALLBACK(send_cad, (), ())
    // `text` is the key's text, `x_keycode` the key's X keycode, `keysym` the keysym the platform
    // gives the key with the modifiers held (Qt's native virtual key); 0 where none is known.
    QN_CALLBACK(vnc_key_event, (const QString &text, bool pressed, int x_keycode, int keysym),
                (text, pressed, x_keycode, keysym))
    QN_CALLBACK(vnc_mouse_event,
                (double x, double y, double view_width, double view_height, int button, bool pressed,
                 bool move),
                (x, y, view_width, view_height, button, pressed, move))
    QN_CALLBACK(vnc_scroll_event,
                (double x, double y, double view_width, double view_height, double dx, double dy),
                (x, y, view_width, view_height, dx, dy))
    QN_CALLBACK(vnc_area_resized, (double width, double height), (width, height))
    QN_CALLBACK(vnc_send_cad, (), ())
    QN_CALLBACK(vnc_send_super, (), ())
    QN_CALLBACK(vnc_toggle_view_only, (), ())
    // The view lost the keyboard or the pointer: the session lets go of every key and button.
    QN_CALLBACK(vnc_release_input, (), ())
    QN_CALLBACK(ssh_key, (const QString &key, bool ctrl, bool alt, bool shift, bool meta),
                (key, ctrl, alt, shift, meta))
    QN_CALLBACK(ssh_mouse_down, (double x, double y), (x, y))
    QN_CALLBACK(ssh_mouse_drag, (double x, double y), (x, y))
    QN_CALLBACK(ssh_mouse_up, (), ())
    QN_CALLBACK(ssh_wheel, (double delta, bool ctrl, double x, double y), (delta, ctrl, x, y))
    QN_CALLBACK(ssh_zoom, (int step), (step))
    QN_CALLBACK(ssh_copy, (), ())
    QN_CALLBACK(ssh_paste, (), ())
    QN_CALLBACK(backup_export, (), ())
    QN_CALLBACK(backup_export_encrypted, (const QString &passphrase), (passphrase))
    QN_CALLBACK(backup_import_pick, (), ())
    QN_CALLBACK(backup_import_confirm, (), ())
    QN_CALLBACK(backup_import_decrypt, (const QString &passphrase), (passphrase))

public:
    explicit MainWindow(QObject *parent = nullptr);
    ~MainWindow() override;

    Theme *theme() { return &theme_; }

    // The platform window once the UI is loaded; null while headless. Its close waits for the
    // changes on their way to the store (window/close_gate.h).
    QQuickWindow *window() const { return window_; }
    void attach_window(QQuickWindow *window);

    // Size in physical pixels and the scale factor of the window (1000x700 at 1.0 while headless).
    QSize physical_size() const;
    qreal scale_factor() const;

    // Where the handlers run what must not hold up the UI thread (reads of the store and the
    // secret service, file checks, backup files). Every such job has ended before the window
    // goes; one waiting on the UI thread gives up (jobs().stop_token()).
    common::JobThreads &jobs() { return jobs_; }

    // The user's changes on their way to the store.
    ChangesInFlight &changes() { return changes_; }
    // How the window's close waits for them (window/close_gate.h); installs and replaces.
    void on_close_wait(CloseGate::Wait wait);

private:
    Theme theme_;
    QPointer<QQuickWindow> window_;
    ChangesInFlight changes_;
    CloseGate::Wait close_wait_;
    std::unique_ptr<CloseGate> close_gate_;
    // Last, so that it ends first: no job sees the window half gone.
    common::JobThreads jobs_;
};

// A handle to the window that any thread may hold. It gives the window back only on the thread
// that made it and only while the window exists.
class WeakWindow {
public:
    WeakWindow() = default;
    explicit WeakWindow(MainWindow *window) : window_(window), owner_(std::this_thread::get_id()) {}
    MainWindow *upgrade() const;

private:
    QPointer<MainWindow> window_;
    std::thread::id owner_;
};

WeakWindow as_weak(MainWindow &window);

// Runs `closure` on the UI thread's event loop with the window, or drops it when the window is gone.
// Returns false when nothing can be posted (no event loop, or it has ended); the closure never runs.
bool post_to_ui(const WeakWindow &window, std::function<void(MainWindow &)> closure);

// The UI event loop's life, for post_to_ui: posts are refused once it has ended.
namespace ui_loop {
void mark_ended();
bool ended();
}  // namespace ui_loop
