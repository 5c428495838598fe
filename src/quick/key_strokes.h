#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdint>
#include <optional>
#include <unordered_map>

class QKeyEvent;

// Tells the key presses that begin a keystroke from those that go on with a key already held, for
// a question that a key meant for something else must not answer. It watches every key of the
// item's window from the moment it is made. A press begins a keystroke when its key is up as far
// as the watch has seen, and has been up for more than a moment: a key held since before begins
// none until it is let go, however its repeats come (marked as repeats, as presses with no release
// between, or as X's own auto-repeat, which sends each repeat as a release and a press in the
// same instant and which Qt does not always mark). A key that was up when the watch began counts
// as let go long before.
class KeyStrokes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *item READ item WRITE set_item NOTIFY item_changed)

public:
    // A key let go for less than this and pressed again was not let go to begin a keystroke: X's
    // auto-repeat sends release and press in one instant, other sources of repeats (a remote
    // desktop, a tool) a few milliseconds apart, while a hand lifted to press again takes longer.
    static constexpr quint64 SHORTEST_RELEASE_MS = 100;

    using QObject::QObject;

    QQuickItem *item() const { return item_; }
    void set_item(QQuickItem *item);

    // Whether the last press the window received was of `key` (a Qt::Key) and began a keystroke.
    // Asked from the handler of that press.
    Q_INVOKABLE bool began(int key) const;

signals:
    void item_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct KeyState {
        bool down = false;
        std::optional<quint64> released_at;  // when it was last let go, in the events' time
    };

    void watch(QQuickWindow *window);
    void pressed(const QKeyEvent &event);
    void released(const QKeyEvent &event);

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    // By the platform's key code where it gives one (the X keycode on X11), else by Qt's key.
    std::unordered_map<uint64_t, KeyState> keys_;
    int last_key_ = 0;
    bool last_began_ = false;
};
