#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Splitting and reading of the command line.
namespace CommandLine {

// Entries 0..n (n <= maxArgs): entry 0 is always empty; blanks and tabs separate arguments,
// quotes mean nothing, and everything after the maxArgs-th argument is ignored.
QStringList SplitCommandLine(const QString& raw, int maxArgs = 10);

// What the first pass over the arguments sets.
struct Pass1 {
    bool fileLogging = false;
    bool minimized = false;
    QString captureKey; // empty, or one of A-Z, 0-9
};

// "log"/"ftplog", "minimized" and "capturekey" <key>, compared in lower case.
Pass1 readPass1(const QStringList& args);

// The switches of the second pass, in the order they act.
enum class Pass2Switch { Preview, NoPreview, MinimalView, Foreground };
QList<Pass2Switch> readPass2(const QStringList& args);

} // namespace CommandLine
