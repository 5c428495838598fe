/*
 * Drives the loaded UI from a test: items are found by walking the visual item tree for an
 * objectName or a property, and input goes to the window as synthetic mouse and key events. The
 * input helpers end in settle(), so a following check sees the state after bindings, layouts and
 * deferred deletions. Construction has to succeed before anything else is called, since the
 * helpers work on the window it shows. QML complaints are gathered on two routes, the host's
 * warnings and a process-wide message handler, and the destructor turns whatever was gathered into
 * test failures.
 */
#include "ui_harness.h"

#include <gtest/gtest.h>

#include <QtQuickTest/quicktest.h>
#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>

#include <functional>

namespace {

// QML messages that reach the log without passing through the engine's warnings signal.
QStringList QML_MESSAGES;
// Shared by the whole process, so harnesses must not overlap: a second one would store
// record_qml_message here and the handler would call itself.
QtMessageHandler PREVIOUS_HANDLER = nullptr;

// Keeps warnings and worse that mention a qrc:/ address, and passes every message on, so the log
// stays complete.
void record_qml_message(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QLatin1String("qrc:/")))
        QML_MESSAGES << text;
    if (PREVIOUS_HANDLER) PREVIOUS_HANDLER(type, context, text);
}

// Depth first with the parent tested before its children, so an outer match wins over one nested
// in it. `under` must not be null.
QQuickItem *first_match(QQuickItem *under, const std::function<bool(QQuickItem *)> &matches) {
    if (matches(under)) return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = first_match(child, matches)) return found;
    return nullptr;
}

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
    if (item->objectName() == name) out.push_back(item);
    for (auto *child : item->childItems()) collect(child, name, out);
}

}  // namespace

UiHarness::UiHarness() {
    QML_MESSAGES.clear();
    // Installed before the host is created, so that messages from loading the QML count too.
    PREVIOUS_HANDLER = qInstallMessageHandler(record_qml_message);
    auto host = WindowHost::create(window);
    if (!host.ok()) {
        ADD_FAILURE() << host.error().joined();
        return;
    }
    host_ = std::move(host).value();
    quick()->show();
    quick()->requestActivate();
    // Under a window manager on a busy machine the window can take well over Qt's default five
    // seconds to be mapped and exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(quick(), 30000));
    // Start with the pointer over the empty main area, away from every control and snippet.
    QTest::mouseMove(quick(), QPoint(quick()->width() - 5, quick()->height() - 5));
    settle();
}

UiHarness::~UiHarness() {
    // Snippets go first, while the engine that made them still exists. The warnings are read
    // before the host that holds them is destroyed, and the handler stays in place until after
    // that, so messages from the teardown are caught as well.
    created_.clear();
    settle();
    if (host_) EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();
    host_.reset();
    qInstallMessageHandler(PREVIOUS_HANDLER);
    EXPECT_TRUE(QML_MESSAGES.isEmpty()) << QML_MESSAGES.join("\n").toStdString();
}

QQuickItem *UiHarness::root_item() const { return find(QStringLiteral("root_item")); }

QQuickItem *UiHarness::find(const QString &name, QQuickItem *under) const {
    auto all = find_all(name, under);
    return all.isEmpty() ? nullptr : all.first();
}

QQuickItem *UiHarness::item(const QString &name, QQuickItem *under) const {
    QQuickItem *found = find(name, under);
    // Records a failure but does not stop the test, so callers can still get null.
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

QString UiHarness::text_of(const QString &name, QQuickItem *under) const {
    QQuickItem *found = item(name, under);
    return found ? found->property("text").toString() : QString();
}

QList<QQuickItem *> UiHarness::find_all(const QString &name, QQuickItem *under) const {
    QList<QQuickItem *> out;
    collect(under ? under : quick()->contentItem(), name, out);
    return out;
}

QQuickItem *UiHarness::create(const QByteArray &qml) {
    QQmlComponent component(&host_->engine());
    component.setData("import QtQuick\nimport QtQuick.Layouts\nimport Quintaris\n" + qml,
                      QUrl("qrc:/Quintaris/test_snippet.qml"));
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        ADD_FAILURE() << component.errorString().toStdString();
        delete object;
        return nullptr;
    }
    item->setParentItem(quick()->contentItem());
    item->setZ(1000);
    // setParentItem sets only the visual parent; created_ is what owns the item and deletes it.
    created_.emplace_back(item);
    settle();
    return item;
}

// Runs at most four polish rounds, so a layout that keeps asking for another cannot hang the test.
// An `ms` of zero or less waits 20 ms.
void UiHarness::settle(int ms) {
    QCoreApplication::processEvents();
    // Layouts are solved when the next frame is polished, which on a busy machine can come well
    // after a few milliseconds; what a layout moves may ask for another round.
    for (int round = 0; round < 4 && quick()->isExposed() && QQuickTest::qIsPolishScheduled(quick());
         ++round) {
        QQuickTest::qWaitForPolish(quick(), 5000);
        QCoreApplication::processEvents();
    }
    QTest::qWait(ms > 0 ? ms : 20);
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater() objects alone, and until they are deleted a search could
    // still find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPoint UiHarness::centre_of(QQuickItem *item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The event goes to a window position, so an item lying on top receives it instead. The position
// is taken before the pointer moves; an item of 40 by 20 at (100, 50) is clicked at (120, 60).
void UiHarness::click(QQuickItem *item) {
    const QPoint at = centre_of(item);
    QTest::mouseMove(quick(), at);
    QTest::mouseClick(quick(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

void UiHarness::hover(QQuickItem *item) {
    QTest::mouseMove(quick(), centre_of(item));
    settle();
}

void UiHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(quick(), key, modifiers);
    settle();
}

void UiHarness::type(const QString &text) {
    // toLatin1 gives 0 for characters outside Latin-1, so the text must stay within it.
    for (QChar c : text) QTest::keyClick(quick(), c.toLatin1());
    settle();
}

QImage UiHarness::grab() { return quick()->grabWindow(); }

QQuickItem *UiHarness::in_popup(const char *handle, const QString &name) const {
    QObject *open = quick()->property(handle).value<QObject *>();
    auto *content = open ? open->property("contentItem").value<QQuickItem *>() : nullptr;
    // Searches from the content's parent, which also takes in parts of the popup beside its
    // content. The result is null when no popup is open.
    return content ? find(name, content->parentItem()) : nullptr;
}

int UiHarness::new_connection(const QString &name, const QString &protocol) {
    const QStringList protocols{QStringLiteral("RDP"), QStringLiteral("SSH"), QStringLiteral("VNC")};
    // Read before the popup is used, because a changed selection is how the wait below recognises
    // the new entry.
    const int before = window.get_selected_server_id();
    click(item(QStringLiteral("new-ta")));
    QQuickItem *name_input = in_popup("new_connection_popup", QStringLiteral("name_input"));
    // The segment number is the position in `protocols`: "VNC" gives segment_2, and an unknown
    // protocol gives segment_-1, which fails the check below.
    QQuickItem *segment =
        in_popup("new_connection_popup", "segment_" + QString::number(protocols.indexOf(protocol)));
    EXPECT_TRUE(name_input && segment) << "the popup with its name field and protocol chooser";
    if (!name_input || !segment) return -1;
    click(name_input);
    type(name);
    click(segment);
    click(in_popup("new_connection_popup", QStringLiteral("action_button")));
    const bool made = pump_until([&] {
        return window.get_selected_server_id() != before && window.get_selected_protocol() == protocol &&
               entry_loaded();
    });
    EXPECT_TRUE(made) << "the new " << protocol.toStdString() << " connection";
    return made ? window.get_selected_server_id() : -1;
}

bool UiHarness::entry_loaded() const {
    // The password has a state of its own, so the details can be in while it is still being read.
    return !window.get_server_details_loading() &&
           window.get_server_password_state() != QLatin1String("reading");
}

QQuickItem *UiHarness::tree_row(int id) const {
    for (QQuickItem *touch : find_all(QStringLiteral("row-ta")))
        for (QQuickItem *up = touch; up; up = up->parentItem())
            if (up->property("node_id").isValid()) {
                if (up->property("node_id").toInt() == id) return touch;
                // Only the nearest ancestor with a node_id counts, so a row never matches by the
                // id of something that encloses it.
                break;
            }
    return nullptr;
}

QQuickItem *UiHarness::file_dialog_entry(const std::filesystem::path &folder, const QString &name) const {
    return first_match(quick()->contentItem(), [&](QQuickItem *item) {
        if (!item->objectName().startsWith(QLatin1String("fileDialogDelegate")) || !item->isVisible())
            return false;
        const std::filesystem::path file = item->property("fileUrl").toUrl().toLocalFile().toStdString();
        // Paths are compared as written: the parent of /tmp/a/b.txt is /tmp/a, which does not
        // equal /tmp/a/, so `folder` takes no trailing slash.
        return file.parent_path() == folder && (name.isEmpty() || file.filename() == name.toStdString());
    });
}

QQuickItem *UiHarness::dialog_button(const QString &label) const {
    return first_match(quick()->contentItem(), [&](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton") && item->property("text").toString() == label &&
               item->isVisible();
    });
}

void UiHarness::retype(QQuickItem *input, const QString &text) {
    // The click gives the input the focus that the keys need. An empty `text` just clears it.
    click(input);
    QTest::keyClick(quick(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(quick(), Qt::Key_Backspace);
    type(text);
}

void UiHarness::screenshot(const char *name) {
    const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    settle(300);
    // Saving does not create the directory, so a missing one fails the test.
    EXPECT_TRUE(grab().save(QDir(dir).filePath(QString::fromUtf8(name)))) << name;
}
