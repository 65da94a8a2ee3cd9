#include "CounterRecovery.h"

#include "capture/FileNamer.h"

#include <QFileInfo>
#include <cstdlib>

namespace CounterRecovery {

std::optional<std::int32_t> readingAfterUnsaved(const Settings& s, const FileNamer& namer,
                                                const QDateTime& lastSave) {
    if (!s.Filename.contains(QStringLiteral("[C]"), Qt::CaseInsensitive))
        return std::nullopt;
    QString folder = s.LocalCapturePath;
    if (!folder.endsWith(u'/'))
        folder += u'/';

    // Once around the counter's range at most: with wrap-around every name may be new.
    const qint64 range = std::llabs(qint64(s.CounterEnd) - qint64(s.CounterStart)) + 1;
    std::int32_t reading = s.CounterReading;
    std::optional<std::int32_t> newest;
    QDateTime newestTime;
    for (qint64 step = 0; step < range; ++step) {
        const QFileInfo picture(
            folder + namer.nameWithCounter(s.Filename, reading, s.CounterDigits) + s.FileExtension);
        if (!picture.exists())
            break;
        const QDateTime written = picture.lastModified();
        if (written <= lastSave)
            break;
        if (!newest || written > newestTime) {
            newest = reading;
            newestTime = written;
        }
        reading = FileNamer::nextReading(reading, s.CounterStart, s.CounterEnd);
    }
    if (!newest)
        return std::nullopt;
    return FileNamer::nextReading(*newest, s.CounterStart, s.CounterEnd);
}

} // namespace CounterRecovery
