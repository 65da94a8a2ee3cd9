#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// When a day's video is due and where it goes.
namespace TimelapseSchedule {

// TimelapseAt ("HH:MM", 24-hour); 00:15 when the text is not such a time.
QTime timeOf(const QString& at);

// The day whose video is due at `now`: the day before the last `at` that has passed (so at
// 00:15 on the 14th the 13th; at 00:10 on the 14th still the 12th).
QDate dueDay(const QDateTime& now, QTime at);

// The first moment after `now` at which a day's video falls due.
QDateTime nextRun(const QDateTime& now, QTime at);

// "<image folder>/timelapse".
QString videoFolder(const QString& imageFolder);

// "<image folder>/timelapse/<YYYY-MM-DD>.<suffix>".
QString videoPath(const QString& imageFolder, QDate day, const QString& suffix);

} // namespace TimelapseSchedule
