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
    // Empty (once trimmed, as the ssh command line does), or [user@]host[:port] hops separated by
    // commas.
    Q_INVOKABLE bool jump_host(const QString &text) const;
};
