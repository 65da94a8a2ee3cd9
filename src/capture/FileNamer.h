#pragma once

#include "settings/Settings.h"
#include "support/Clock.h"
#include "support/RegionalFormat.h"

#include <QString>
#include <functional>

// Base names of the pictures: date/time tokens, the two counters and the fallback name.
class FileNamer {
public:
    // The two base names of one capture: the local file's and the one the upload targets use.
    struct Names {
        QString local;
        QString remote;
    };

    FileNamer(Settings& settings, const Clock& clock, RegionalFormat regional,
              std::function<void()> saveSettings);

    // Expands %YYYY, %MMM, %MM, %DD, %hh, %nn, %ss (any letter case, in that order) from one
    // reading of the clock; "[C]" and everything else stay as they are.
    QString ReplaceDatePatterns(const QString& text) const;

    // Builds a name from a non-empty pattern with the local (remote) counter, advances that
    // counter and saves all settings.
    QString MakeLocalFileName(const QString& pattern);
    QString MakeFtpFileName(const QString& pattern);

    // The name a pattern gives with the counter at `reading`, leaving the counters alone.
    QString nameWithCounter(const QString& pattern, std::int32_t reading,
                            std::int32_t digits) const;

    // The counter's value after `reading`: one step from `start` towards `end`, and `start`
    // again once past `end`.
    static std::int32_t nextReading(std::int32_t reading, std::int32_t start, std::int32_t end);

    // Local name first, then the remote name; an empty pattern gives the fallback name.
    Names resolveNames();

    // "Lumivo_YYYY-MM-DD_hh-nn-ss".
    static QString fallbackName(const QDateTime& t);

private:
    struct Counter {
        std::int32_t& reading;
        std::int32_t start;
        std::int32_t end;
        std::int32_t digits;
    };
    QString makeName(const QString& pattern, Counter counter);

    Settings& settings_;
    const Clock& clock_;
    RegionalFormat regional_;
    std::function<void()> saveSettings_;
};
