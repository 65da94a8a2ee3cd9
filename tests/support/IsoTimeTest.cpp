#include "support/IsoTime.h"

#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Local times carry the zone's offset of that moment (daylight saving included), so a reader
// in another zone gets the same instant.
TEST(IsoTime, LocalTimesCarryTheirOffset) {
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Case {
        QDateTime time;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(22, 45, 12)), "2026-12-14T22:45:12+01:00"},
        {QDateTime(QDate(2026, 6, 1), QTime(12, 30, 5)), "2026-06-01T12:30:05+02:00"},
        {QDateTime(QDate(2026, 6, 1), QTime(10, 30, 5), Qt::UTC), "2026-06-01T10:30:05Z"},
        {QDateTime(QDate(2026, 6, 1), QTime(10, 30, 5), QTimeZone(-18000)),
         "2026-06-01T10:30:05-05:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoTimeWithOffset(c.time), QLatin1String(c.text));
    EXPECT_TRUE(isoTimeOrNull(QDateTime()).isNull());
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

} // namespace
