#pragma once

#include <QObject>
#include <QVariant>

// QML access to the Qt key event adapter: RdpKeys.key_text(event) gives the key text, or null
// for an event that sends nothing.
class RdpKeyAdapter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QVariant key_text(int key, const QString &text, int native_scan_code, int modifiers,
                                  bool pressed, bool auto_repeat) const;
};
