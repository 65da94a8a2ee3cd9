#pragma once

#include "log/LogList.h"

#include <QStringList>

// The logged messages of `list` without their time stamps.
inline QStringList logMessages(const LogList& list) {
    QStringList out;
    for (const QString& line : list.lines())
        out << line.section(QStringLiteral(" ----> "), 1);
    return out;
}
