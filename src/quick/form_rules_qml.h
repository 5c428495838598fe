#pragma once

#include <QObject>
#include <QString>

// QML access to the rules the programs' command lines read form texts by, so that a form
// accepts exactly what a connect will use: FormRules.whole_number("22", 1, 65535).
class FormRules : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // An optional "+" and digits, from `min` to `max`; nothing trimmed.
    Q_INVOKABLE bool whole_number(const QString &text, int min, int max) const;
    // The SSH names, trimmed as the ssh command line trims them: a host name or address (not
    // empty), a user name (empty is none), and [user@]host[:port] hops separated by commas
    // (empty is none).
    Q_INVOKABLE bool ssh_host(const QString &text) const;
    Q_INVOKABLE bool ssh_user(const QString &text) const;
    Q_INVOKABLE bool jump_host(const QString &text) const;
};
