#pragma once

#include <QObject>
#include <QString>

// QML access to how the window shows stored names and addresses (common/display_text.h):
// DisplayText.name(App.selected_server_name) shows the name's characters in their stored order.
class DisplayText : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString name(const QString &text) const;
    // "user@host:port", or "host:port" without a user.
    Q_INVOKABLE QString address(const QString &user, const QString &host, const QString &port) const;
};
