#include "app/startup/end_after_changes.h"

#include <QPointer>
#include <QTimer>

#include "common/log.h"
#include "window/main_window.h"

namespace app::startup {
namespace {

auto logger() { return common::log::get("app::startup"); }

// The wait of one end: its connections and its timers go with it.
class EndAfterChanges : public QObject {
public:
    EndAfterChanges(MainWindow &window, std::weak_ptr<db::SharedStore> store,
                    std::function<void(ChangesEnded)> end)
        : QObject(&window),
          window_(as_weak(window)),
          changes_(window.changes()),
          store_(std::move(store)),
          end_(std::move(end)) {
        connect(&changes_, &ChangesInFlight::ended, this, [this](const QString &what, bool stored) {
            if (finished_) return;
            if (!stored) {
                outcome_.all_stored = false;
                log_not_saved(what.toStdString());
            } else if (writes_ended_)
                logger()->info("Saved: {} (its commit to the store had begun before the {} ms ran out)",
                               what.toStdString(), CHANGES_WAIT_AT_END.count());
            if (changes_.empty()) finish();
        });
        QTimer::singleShot(CHANGES_WAIT_AT_END, Qt::PreciseTimer, this, [this] { end_writes(); });
    }

private:
    // The store takes nothing more: what was queued ends now, not stored, and what runs ends as
    // the store has taken it or not. A commit already under way is let finish, however long the
    // disk takes, and then tells its own outcome; whatever has not ended once the store is done
    // with it cannot be stored any more.
    void end_writes() {
        writes_ended_ = true;
        outcome_.in_time = false;
        auto store = store_.lock();
        if (!store || !store->end_writes()) {
            QTimer::singleShot(OUTCOMES_WAIT_AT_END, Qt::PreciseTimer, this, [this] { after_outcomes(); });
            return;
        }
        logger()->info("A commit to the store is under way: the end waits for it");
        // Runs once the write under way has ended, and reaches the window after whatever that write
        // posted to it.
        store->write([window = window_, self = QPointer<EndAfterChanges>(this)](db::SharedStore &) {
            post_to_ui(window, [self](MainWindow &) {
                if (self) self->after_outcomes();
            });
        });
    }

    // Behind every outcome posted before now, so that none is taken for one that never came.
    void after_outcomes() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (const std::string &what : changes_.under_way()) {
                    outcome_.all_stored = false;
                    log_not_saved(what);
                }
                finish();
            },
            Qt::QueuedConnection);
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
        end_(outcome_);
    }

    WeakWindow window_;
    ChangesInFlight &changes_;
    std::weak_ptr<db::SharedStore> store_;
    std::function<void(ChangesEnded)> end_;
    ChangesEnded outcome_;
    bool writes_ended_ = false;
    bool finished_ = false;
};

}  // namespace

void end_after_changes(MainWindow &window, std::weak_ptr<db::SharedStore> store,
                       std::function<void(ChangesEnded)> end) {
    if (window.changes().empty()) return end({});
    logger()->info("Waiting up to {} ms for {} change(s) on their way to the store",
                   CHANGES_WAIT_AT_END.count(), window.changes().count());
    new EndAfterChanges(window, std::move(store), std::move(end));
}

void wait_for_changes_at_close(MainWindow &window, std::weak_ptr<db::SharedStore> store) {
    window.on_close_wait([&window, store = std::move(store)](std::function<void(bool close)> done) {
        end_after_changes(window, store, [done = std::move(done)](ChangesEnded ended) {
            done(ended.all_stored || !ended.in_time);
        });
    });
}

}  // namespace app::startup
