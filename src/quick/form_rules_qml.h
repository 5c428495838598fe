#pragma once

#include <QObject>
#include <QString>

// QML access to the rules the programs' command lines and the store read form texts by, so that a
// form accepts exactly what a connect will use and a name the store will take:
// FormRules.whole_number("22", 1, 65535).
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
    // A name of a folder or connection as the store takes it (common::entry_name): something is
    // left once it is trimmed.
    Q_INVOKABLE bool entry_name(const QString &text) const;
};
