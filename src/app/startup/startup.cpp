/*
 * Sets up logging and, once a store is open, shows its saved preferences in the window and
 * installs handlers that write later changes back. The first-run answer and the settings switch
 * share one crash client through copies of the same slot, so either can start or stop it. Each
 * read or write of a setting holds the store's mutex for that call alone. A write that fails is
 * logged, and the user's choice still holds for this run.
 */
#include "app/startup/startup.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "rdp/wlog_bridge.h"
#include "window/main_window.h"

namespace app::startup {
namespace {

using common::crash_report::CrashGuardSlot;

std::shared_ptr<spdlog::logger> logger() { return common::log::get("app::startup"); }

// A failed read and a key that was never stored both come back as nullopt, so callers fall to
// their default either way.
std::optional<std::string> read_setting(const db::Store &store, const std::string &key) {
    std::lock_guard lock(store->mutex);
    auto value = store->db.get_setting(key);
    return value ? *value : std::nullopt;
}

// Returns the error, or nullopt on success: a result that tests true means the write failed.
std::optional<db::DbError> write_setting(const db::Store &store, const std::string &key,
                                         const std::string &value) {
    std::lock_guard lock(store->mutex);
    auto written = store->db.set_setting(key, value);
    return written ? std::nullopt : std::optional(written.error());
}

// "crash_consent" and "crash_reporting", both or neither.
std::optional<db::DbError> persist_crash_choice(const db::Store &store, bool on) {
    std::lock_guard lock(store->mutex);
    auto written = store->db.set_settings(
        {{"crash_consent", on ? "granted" : "denied"}, {"crash_reporting", on ? "1" : "0"}});
    return written ? std::nullopt : std::optional(written.error());
}

// Starts a client unless one runs; the slot stays empty when none can start.
void ensure_client(const CrashGuardSlot &crash_guard) {
    if (crash_guard->has_value()) return;
    if (auto guard = common::crash_report::init_crash_reporting()) crash_guard->emplace(std::move(*guard));
}

// Flushes what is queued (waiting a bounded time) and stops the client, if one runs.
void stop_client(const CrashGuardSlot &crash_guard) { crash_guard->reset(); }

// The handlers copy the store, since they outlive wire_post_db, whose by-value parameter this
// reference points to.
void install_preference_handlers(MainWindow &window, const db::Store &store) {
    window.on_theme_changed([store](bool dark) {
        if (auto error = write_setting(store, "theme", dark ? "dark" : "light"))
            logger()->error("Failed to persist theme setting: {}", error->text());
    });
    window.on_toolbar_pin_changed([store](bool pinned) {
        if (auto error = write_setting(store, "toolbar_pinned", pinned ? "1" : "0"))
            logger()->error("Failed to persist toolbar pin setting: {}", error->text());
    });
}

void install_crash_handlers(MainWindow &window, const db::Store &store, const CrashGuardSlot &crash_guard) {
    window.on_consent_response([store, crash_guard, weak = as_weak(window)](bool allow) {
        if (auto error = persist_crash_choice(store, allow))
            logger()->error("Failed to persist crash-reporting consent: {}", error->text());
        if (allow) {
            // A client already running is kept, and nothing is logged for it.
            if (!crash_guard->has_value()) {
                ensure_client(crash_guard);
                logger()->info("Crash reporting enabled by first-run consent");
            }
        } else {
            // Empties the slot but keeps it shared, so a later switch to on can fill it again.
            stop_client(crash_guard);
            logger()->info("Crash reporting declined by first-run consent");
        }
        // The window shows whether reports are really sent: a client that cannot start (no
        // endpoint, or switched off by the environment) leaves the switch off.
        if (MainWindow *shown = weak.upgrade()) shown->set_crash_reporting_enabled(crash_guard->has_value());
    });
    window.on_crash_reporting_changed([store, crash_guard, weak = as_weak(window)](bool enabled) {
        if (auto error = persist_crash_choice(store, enabled))
            logger()->error("Failed to persist crash-reporting preference: {}", error->text());
        if (enabled) {
            ensure_client(crash_guard);
            logger()->info("Crash reporting enabled via settings");
            // Only a failed start needs correcting here: the switch goes back to off, while the
            // stored preference stays on.
            if (!crash_guard->has_value())
                if (MainWindow *shown = weak.upgrade()) shown->set_crash_reporting_enabled(false);
        } else {
            stop_client(crash_guard);
            logger()->info("Crash reporting disabled via settings");
        }
    });
}

}  // namespace

bool start_logging() {
    // The steps below depend on the logger, so a failed init installs neither of them and the
    // caller gets false.
    if (!common::log::init()) return false;
    common::crash_report::install_log_sink();
    rdp::wlog::route_to_logger();
    return true;
}

void tell_moved_aside_store(MainWindow &window, const db::Database &database) {
    const auto &moved = database.moved_aside_to();
    // Without a moved store the window's error title and text stay untouched.
    if (!moved) return;
    window.set_connection_error_title(QStringLiteral("Damaged connection store"));
    window.set_connection_error(
        QStringLiteral(
            "The damaged connection store was moved aside to %1, where it is kept. Quintaris started with an "
            "empty one.")
            .arg(QString::fromStdString(moved->string())));
}

void wire_post_db(MainWindow &window, db::Store store, CrashGuardSlot crash_guard, db::CrashConsent consent) {
    // An absent value equals neither "dark" nor "1", so a new store starts light and unpinned.
    // Both values are applied before the handlers below are installed.
    window.theme()->set_is_dark(read_setting(store, "theme") == "dark");
    window.set_toolbar_pinned(read_setting(store, "toolbar_pinned") == "1");
    install_preference_handlers(window, store);
    // Shows whether a client is running now, not what the store says.
    window.set_crash_reporting_enabled(crash_guard->has_value());
    const bool available = common::crash_report::crash_reporting_available();
    window.set_crash_reporting_available(available);
    install_crash_handlers(window, store, crash_guard);
    // With consent NotAsked but reporting unavailable, no prompt appears and no answer is stored.
    if (consent == db::CrashConsent::NotAsked && available) window.set_consent_prompt_visible(true);
}

}  // namespace app::startup
