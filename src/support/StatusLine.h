#pragma once

#include <QDateTime>
#include <QString>

// The status line's form: the time "hh:mm:ss" followed directly by the step's text (which
// begins with a blank).
inline QString stampedStatus(const QDateTime& now, const QString& text) {
    return now.toString(QStringLiteral("HH:mm:ss")) + text;
}
