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

QString FileNamer::makeName(const QString& pattern, Counter c) {
    const int width = qMax(0, c.digits);
    QString number = QString::number(qAbs(static_cast<qint64>(c.reading)));
    if (number.size() < width)
        number.prepend(QString(width - number.size(), u'0'));
    if (c.reading < 0)
        number.prepend(u'-');
    QString name = pattern;
    name.replace(QStringLiteral("[C]"), number, Qt::CaseInsensitive);
    name = ReplaceDatePatterns(name);

    if (c.start <= c.end) {
        c.reading = c.reading == std::numeric_limits<std::int32_t>::max() ? c.start : c.reading + 1;
        if (c.reading > c.end)
            c.reading = c.start;
    } else {
        c.reading = c.reading == std::numeric_limits<std::int32_t>::min() ? c.start : c.reading - 1;
        if (c.reading < c.end)
            c.reading = c.start;
    }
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
    n.ftp = settings_.FTPFilename.isEmpty() ? fallbackName(clock_.now())
                                            : MakeFtpFileName(settings_.FTPFilename);
    return n;
}

QString FileNamer::fallbackName(const QDateTime& t) {
    return QStringLiteral("Lumivo_") + t.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}
