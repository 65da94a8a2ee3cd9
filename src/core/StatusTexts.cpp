/*
 * Plain formatting without state: the functions turn the values passed in into finished strings
 * and leave the month name and the ratio's number format to RegionalFormat.
 */
#include "StatusTexts.h"

#include <algorithm>

namespace StatusTexts {

QString dateTimePanel(const QDateTime& now, const RegionalFormat& regional) {
    // The day is padded with a zero to two digits, so 5 becomes "05".
    return QStringLiteral("%1. %2 %3, %4")
        .arg(now.date().day(), 2, 10, QLatin1Char('0'))
        .arg(regional.monthShortName(now.date().month()))
        .arg(now.date().year())
        .arg(now.time().toString(QStringLiteral("HH:mm:ss")));
}

QString trayTooltip(const QString& product, const QString& version, const QString& releaseTag,
                    int interval, int countDown, bool running) {
    QString tip = product + u' ' + version;
    if (interval >= 1)
        tip += releaseTag + QStringLiteral(", Timer: ") + QString::number(countDown) +
               (running ? QStringLiteral(" sec.") : QStringLiteral(" sec. (hold)"));
    // The cut is made at the end, so a long product name costs the countdown text first.
    return tip.left(63);
}

QString imagePanel(int width, int height, const RegionalFormat& regional) {
    // A height of 0 is divided as 1, so a 0x0 image gives the ratio 0.
    return QStringLiteral("Img: %1x%2 (%3)")
        .arg(width)
        .arg(height)
        .arg(regional.ratio(double(width) / std::max(1, height)));
}

QString previewPanel(int width, int height, const RegionalFormat& regional) {
    return QStringLiteral("Preview: %1x%2 (%3)")
        .arg(width)
        .arg(height)
        .arg(regional.ratio(double(width) / std::max(1, height)));
}

} // namespace StatusTexts
