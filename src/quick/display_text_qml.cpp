/*
 * Passes texts from QML to the common display functions as UTF-8 and converts the results back;
 * the display rules themselves live there.
 */
#include "quick/display_text_qml.h"

#include "common/display_text.h"

QString DisplayText::name(const QString &text) const {
    return QString::fromStdString(common::shown_left_to_right(text.toStdString()));
}

QString DisplayText::address(const QString &user, const QString &host, const QString &port) const {
    return QString::fromStdString(
        common::shown_address(user.toStdString(), host.toStdString(), port.toStdString()));
}
