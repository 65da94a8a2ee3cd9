#include "Logger.h"

#include "LogList.h"
#include "support/AtomicFile.h"
#include "support/Failure.h"

#include <QFile>

namespace {

const QString kArrow = QStringLiteral(" ----> ");

Failure fileFailure(const QFileDevice& f) {
    return Failure(f.errorString(), QStringLiteral("Logger"));
}

} // namespace

Logger::Logger(LogList& list, const Clock& clock, Options options)
    : list_(list), clock_(clock), options_(std::move(options)) {}

void Logger::logLast(const QString& message) {
    log(message);
    ended_ = true;
}

void Logger::log(const QString& message) {
    if (ended_)
        return;
    const QString stamp = options_.regional.timestamp(clock_.now());
    try {
        const QString line = stamp + kArrow + message;
        AddLogEntry(line);
        if (!options_.fileLogging)
            return;
        appendToFile(line);
        QFile file(options_.logFilePath);
        if (file.size() > fileLimit)
            trimFile();
    } catch (const Failure& f) {
        if (options_.beep)
            options_.beep();
        AddLogEntry(stamp + kArrow + QStringLiteral("[ERROR] ") + f.description() +
                    QStringLiteral(", Src: ") + f.source() + QStringLiteral(", In: Logger"));
    }
}

void Logger::AddLogEntry(const QString& line) {
    list_.append(line);
}

void Logger::appendToFile(const QString& line) {
    // Unbuffered, so that a short write shows here and not at some later flush.
    QFile file(options_.logFilePath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        throw fileFailure(file);
    const qint64 before = file.size();
    QByteArray bytes = line.toUtf8() + "\r\n";
    if (lineOpen_ && before > 0) {
        file.seek(before - 1);
        if (file.read(1) != "\n")
            bytes.prepend("\r\n");
    }
    if (file.write(bytes) == bytes.size()) {
        lineOpen_ = false;
        return;
    }
    const Failure failure = fileFailure(file);
    // Part of a line would join the next one; shortening a file needs no free space.
    lineOpen_ = !file.resize(before);
    throw failure;
}

// Drops whole lines from the front until the file holds at most fileLimit bytes. The trimmed
// text replaces the file atomically, so a failed rewrite leaves the untrimmed file in place.
void Logger::trimFile() {
    QFile in(options_.logFilePath);
    if (!in.open(QIODevice::ReadOnly))
        throw fileFailure(in);
    const QByteArray buffer = in.readAll();
    in.close();

    qsizetype start = 0;
    while (buffer.size() - start > fileLimit) {
        const qsizetype crlf = buffer.indexOf("\r\n", start);
        if (crlf < 0)
            break;
        start = crlf + 2;
    }

    if (const std::optional<QString> error =
            AtomicFile::replace(options_.logFilePath, buffer.sliced(start)))
        throw Failure(*error, QStringLiteral("Logger"));
}
