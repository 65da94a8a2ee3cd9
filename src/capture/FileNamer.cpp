#include "FileNamer.h"

#include <limits>

FileNamer::FileNamer(Settings& settings, const Clock& clock, RegionalFormat regional,
                     std::function<void()> saveSettings)
    : settings_(settings), clock_(clock), regional_(std::move(regional)),
      saveSettings_(std::move(saveSettings)) {}

QString FileNamer::ReplaceDatePatterns(const QString& text) const {
    const QDateTime now = clock_.now();
    const QDate d = now.date();
    const QTime t = now.time();
    const std::pair<QString, QString> tokens[] = {
        {QStringLiteral("%YYYY"), QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))},
        {QStringLiteral("%MMM"), regional_.monthShortName(d.month())},
        {QStringLiteral("%MM"), RegionalFormat::twoDigits(d.month())},
        {QStringLiteral("%DD"), RegionalFormat::twoDigits(d.day())},
        {QStringLiteral("%hh"), RegionalFormat::twoDigits(t.hour())},
        {QStringLiteral("%nn"), RegionalFormat::twoDigits(t.minute())},
        {QStringLiteral("%ss"), RegionalFormat::twoDigits(t.second())},
    };
    QString out = text;
    for (const auto& [token, value] : tokens)
        out.replace(token, value, Qt::CaseInsensitive);
    return out;
}

QString FileNamer::nameWithCounter(const QString& pattern, std::int32_t reading,
                                   std::int32_t digits) const {
    const int width = qMax(0, digits);
    QString number = QString::number(qAbs(static_cast<qint64>(reading)));
    if (number.size() < width)
        number.prepend(QString(width - number.size(), u'0'));
    if (reading < 0)
        number.prepend(u'-');
    QString name = pattern;
    name.replace(QStringLiteral("[C]"), number, Qt::CaseInsensitive);
    return ReplaceDatePatterns(name);
}

std::int32_t FileNamer::nextReading(std::int32_t reading, std::int32_t start, std::int32_t end) {
    if (start <= end) {
        reading = reading == std::numeric_limits<std::int32_t>::max() ? start : reading + 1;
        return reading > end ? start : reading;
    }
    reading = reading == std::numeric_limits<std::int32_t>::min() ? start : reading - 1;
    return reading < end ? start : reading;
}

QString FileNamer::makeName(const QString& pattern, Counter c) {
    const QString name = nameWithCounter(pattern, c.reading, c.digits);
    c.reading = nextReading(c.reading, c.start, c.end);
    if (saveSettings_)
        saveSettings_();
    return name;
}

QString FileNamer::MakeLocalFileName(const QString& pattern) {
    return makeName(pattern, {settings_.CounterReading, settings_.CounterStart,
                              settings_.CounterEnd, settings_.CounterDigits});
}

QString FileNamer::MakeFtpFileName(const QString& pattern) {
    return makeName(pattern, {settings_.FtpCounterReading, settings_.FTPCounterStart,
                              settings_.FTPCounterEnd, settings_.FTPCounterDigits});
}

FileNamer::Names FileNamer::resolveNames() {
    Names n;
    n.local = settings_.Filename.isEmpty() ? fallbackName(clock_.now())
                                           : MakeLocalFileName(settings_.Filename);
    n.remote = settings_.FTPFilename.isEmpty() ? fallbackName(clock_.now())
                                               : MakeFtpFileName(settings_.FTPFilename);
    return n;
}

QString FileNamer::fallbackName(const QDateTime& t) {
    return QStringLiteral("Lumivo_") + t.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}
