#pragma once

#include <QLocale>
#include <QString>

// The regional separators and month names that dates, times and large numbers are written with.
struct RegionalFormat {
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    QString thousandsSeparator = QStringLiteral(",");
    QString decimalSeparator = QStringLiteral(".");
    QLocale locale = QLocale::c();

    // The user's locale; the C locale (no regional settings) keeps "/", ":" and ",".
    static RegionalFormat system();
    static RegionalFormat fromLocale(const QLocale& locale);

    // A number of 0-99 as two digits ("08").
    static QString twoDigits(int value);

    // "YYYY/MM/DD hh:mm:ss" with the regional separators.
    QString timestamp(const QDateTime& t) const;
    // Shortest general form, at most 15 significant digits (1, 0.5, -20).
    QString number(double value) const;
    // The "#.##" form of a ratio: at most two decimals, no leading zero, the separator always
    // written (1.33, 2., .5).
    QString ratio(double value) const;
    QString monthShortName(int month) const;
    QString monthLongName(int month) const;
};
