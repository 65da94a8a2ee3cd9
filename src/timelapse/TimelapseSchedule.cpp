#include "TimelapseSchedule.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

QTime TimelapseSchedule::timeOf(const QString& at) {
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(at);
    const QTime t = m.hasMatch() ? QTime(m.captured(1).toInt(), m.captured(2).toInt()) : QTime();
    return t.isValid() ? t : QTime(0, 15);
}

QDate TimelapseSchedule::dueDay(const QDateTime& now, QTime at) {
    const QDate today = now.date();
    return now.time() >= at ? today.addDays(-1) : today.addDays(-2);
}

QDateTime TimelapseSchedule::nextRun(const QDateTime& now, QTime at) {
    QDateTime next(now.date(), at, now.timeZone());
    if (next <= now)
        next = QDateTime(now.date().addDays(1), at, now.timeZone());
    return next;
}

QString TimelapseSchedule::videoFolder(const QString& imageFolder) {
    return QDir(imageFolder).filePath(QStringLiteral("timelapse"));
}

QString TimelapseSchedule::videoPath(const QString& imageFolder, QDate day, const QString& suffix) {
    return QDir(videoFolder(imageFolder))
        .filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + '.' + suffix);
}
