#include "TempHome.h"

#include <QFile>

TempHome::TempHome() {
    hadPrevious_ = qEnvironmentVariableIsSet("LUMIVO_HOME");
    previous_ = qgetenv("LUMIVO_HOME");
    qputenv("LUMIVO_HOME", QFile::encodeName(dir_.path()));
    // COM1 of a test program is a link to nothing, so no test ever opens the machine's own
    // serial port; a test that needs a port points the link at a pty.
    QFile::link(dir_.filePath(QStringLiteral("no-serial-port")),
                dir_.filePath(QStringLiteral("com1")));
}

TempHome::~TempHome() {
    if (hadPrevious_)
        qputenv("LUMIVO_HOME", previous_);
    else
        qunsetenv("LUMIVO_HOME");
}

QByteArray TempHome::readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TempHome::writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
