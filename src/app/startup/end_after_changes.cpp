#include "app/startup/end_after_changes.h"

#include <QTimer>

#include "common/log.h"
#include "window/main_window.h"

namespace app::startup {
namespace {

auto logger() { return common::log::get("app::startup"); }

// The wait of one end: its connections and its timers go with it.
class EndAfterChanges : public QObject {
public:
    EndAfterChanges(MainWindow &window, std::weak_ptr<db::SharedStore> store, std::function<void()> end)
        : QObject(&window), changes_(window.changes()), store_(std::move(store)), end_(std::move(end)) {
        connect(&changes_, &ChangesInFlight::ended, this, [this](const QString &what, bool stored) {
            if (!stored) log_not_saved(what.toStdString());
            if (changes_.empty()) finish();
        });
        QTimer::singleShot(CHANGES_WAIT_AT_END, Qt::PreciseTimer, this, [this] { end_writes(); });
    }

private:
    // The store takes nothing more: what was queued ends now, not stored, and what runs ends as
    // the store has taken it or not. What has not ended by OUTCOMES_WAIT_AT_END cannot be stored
    // any more either.
    void end_writes() {
        writes_ended_ = true;
        if (auto store = store_.lock()) store->end_writes();
        QTimer::singleShot(OUTCOMES_WAIT_AT_END, Qt::PreciseTimer, this, [this] {
            for (const std::string &what : changes_.under_way()) log_not_saved(what);
            finish();
        });
    }

    void log_not_saved(const std::string &what) const {
        if (writes_ended_)
            logger()->warn("Not saved: {} (still on its way to the store after {} ms)", what,
                           CHANGES_WAIT_AT_END.count());
        else
            logger()->warn("Not saved: {} (the store did not take it)", what);
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        deleteLater();
        end_();
    }

    ChangesInFlight &changes_;
    std::weak_ptr<db::SharedStore> store_;
    std::function<void()> end_;
    bool writes_ended_ = false;
    bool finished_ = false;
};

}  // namespace

void end_after_changes(MainWindow &window, std::weak_ptr<db::SharedStore> store, std::function<void()> end) {
    if (window.changes().empty()) return end();
    logger()->info("Waiting up to {} ms for {} change(s) on their way to the store",
                   CHANGES_WAIT_AT_END.count(), window.changes().count());
    new EndAfterChanges(window, std::move(store), std::move(end));
}

}  // namespace app::startup
