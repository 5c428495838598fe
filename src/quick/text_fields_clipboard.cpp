#include "quick/text_fields_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

void detach_if_text_field(QObject *object, QClipboard *clipboard) {
    if (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"))
        QObject::disconnect(clipboard, nullptr, object, nullptr);
}

// Every item shown under `item`: delegates of a view, which no QObject owns, included.
void detach_shown(QQuickItem *item, QClipboard *clipboard) {
    detach_if_text_field(item, clipboard);
    for (QQuickItem *child : item->childItems()) detach_shown(child, clipboard);
}

}  // namespace

TextFieldsClipboard::TextFieldsClipboard() {
    // Connected before any text field exists, so this runs first at each change, and the fields
    // it detaches are skipped for the change under way.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &TextFieldsClipboard::detach_text_fields);
}

void TextFieldsClipboard::detach_text_fields() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (QWindow *window : QGuiApplication::allWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick) continue;
        detach_shown(quick->contentItem(), clipboard);
        // Items that are made but not shown (no parent item yet) are still their QObject owner's.
        for (QQuickItem *item : quick->findChildren<QQuickItem *>()) detach_if_text_field(item, clipboard);
    }
}
