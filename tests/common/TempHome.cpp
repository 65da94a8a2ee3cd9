#include "TempHome.h"

#include <QFile>

TempHome::TempHome() {
    hadPrevious_ = qEnvironmentVariableIsSet("LUMIVO_HOME");
    previous_ = qgetenv("LUMIVO_HOME");
    qputenv("LUMIVO_HOME", QFile::encodeName(dir_.path()));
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
