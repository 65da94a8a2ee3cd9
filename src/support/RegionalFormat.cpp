/*
 * Takes separators and month names from a locale and writes dates and numbers with them.
 * fromLocale starts from the struct's defaults and replaces just what the locale supplies; the
 * formatting methods then read those fields, building text with a plain "." first where a decimal
 * point is involved.
 */
#include "RegionalFormat.h"

#include <QDateTime>
#include <cmath>

namespace {

// The first character of a format that is neither a letter nor a blank separates its fields.
QString separatorIn(const QString& format, const QString& fallback) {
    for (const QChar c : format) {
        // The apostrophe is skipped because it quotes literal text in Qt formats; "dd.MM.yyyy"
        // yields ".".
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return QString(c);
    }
    return fallback;
}

} // namespace

RegionalFormat RegionalFormat::system() {
    return fromLocale(QLocale::system());
}

RegionalFormat RegionalFormat::fromLocale(const QLocale& locale) {
    RegionalFormat f;
    f.locale = locale;
    if (locale.language() == QLocale::C)
        return f;
    f.dateSeparator = separatorIn(locale.dateFormat(QLocale::ShortFormat), f.dateSeparator);
    f.timeSeparator = separatorIn(locale.timeFormat(QLocale::ShortFormat), f.timeSeparator);
    if (!locale.groupSeparator().isEmpty())
        f.thousandsSeparator = locale.groupSeparator();
    if (!locale.decimalPoint().isEmpty())
        f.decimalSeparator = locale.decimalPoint();
    return f;
}

// Pads but never cuts: 8 gives "08", while 123 stays "123".
QString RegionalFormat::twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString RegionalFormat::timestamp(const QDateTime& t) const {
    const QDate d = t.date();
    const QTime tm = t.time();
    const auto two = &RegionalFormat::twoDigits;
    return QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + dateSeparator +
           two(d.month()) + dateSeparator + two(d.day()) + u' ' + two(tm.hour()) + timeSeparator +
           two(tm.minute()) + timeSeparator + two(tm.second());
}

QString RegionalFormat::number(double value) const {
    // QString::number ignores the locale, so "." is the one character to exchange.
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', decimalSeparator);
    return text;
}

QString RegionalFormat::ratio(double value) const {
    // Two fixed decimals guarantee a point that stops the zero trimming: 2 goes "2.00", "2."; 0.5
    // goes "0.50", "0.5", ".5"; 0 ends as a lone separator.
    QString text = QString::number(std::nearbyint(value * 100.0) / 100.0, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.startsWith(QStringLiteral("0.")))
        text.remove(0, 1);
    // Comes last, since the leading-zero test above looks for a literal "0.".
    text.replace(u'.', decimalSeparator);
    return text;
}

QString RegionalFormat::monthShortName(int month) const {
    return locale.monthName(month, QLocale::ShortFormat);
}

QString RegionalFormat::monthLongName(int month) const {
    return locale.monthName(month, QLocale::LongFormat);
}
