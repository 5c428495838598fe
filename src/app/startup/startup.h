#pragma once

#include "common/crash_report/crash_reporting.h"
#include "db/database.h"

class MainWindow;

namespace app::startup {

// The program's logging: the logger's sinks and level filter, the crash-report client's sink, and
// FreeRDP's own log routed through the logger. False, changing nothing, when it already runs.
bool start_logging();

// Routes certificate questions from protocol threads to the window's trust dialog.
void wire_cert_bridge(MainWindow &window);

// Declines a pending certificate question at once and every later one; called as the UI ends.
void close_cert_bridge();

// A waiting question whose CertQuestionScope flag was set is declined now.
void wake_cert_questions();

// Tells the user, in the connection-error dialog, that the open moved a damaged store aside,
// with the moved file's path. Nothing when the store opened as it was.
void tell_moved_aside_store(MainWindow &window, const db::Database &database);

// Applies the stored appearance and toolbar pin, shows whether crash reporting runs and can run,
// asks for consent when it was never answered and a report could be sent, and installs the
// handlers that keep the store and the crash-report client in step with later choices:
// theme_changed, toolbar_pin_changed, consent_response and crash_reporting_changed. UI thread
// only; it cannot fail (unreadable settings give the defaults, failed writes are logged and the
// choice still applies).
void wire_post_db(MainWindow &window, db::Store store, common::crash_report::CrashGuardSlot crash_guard,
                  db::CrashConsent consent);

}  // namespace app::startup
