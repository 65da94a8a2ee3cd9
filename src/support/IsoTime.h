#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

// A moment as ISO 8601 with its offset from UTC ("2026-12-14T22:45:12+01:00"), the form every
// JSON answer and message carries: a reader that gets a time without an offset takes it for
// UTC and shows it hours off.
inline QString isoTimeWithOffset(const QDateTime& t) {
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// The same as a JSON value; null for an invalid time.
inline QJsonValue isoTimeOrNull(const QDateTime& t) {
    return t.isValid() ? QJsonValue(isoTimeWithOffset(t)) : QJsonValue(QJsonValue::Null);
}
