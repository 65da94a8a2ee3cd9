#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh data directory for one test, set as LUMIVO_HOME while the object lives. Its COM1
// ("com1") is a link to a missing device.
class TempHome {
public:
    TempHome();
    ~TempHome();

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    static QByteArray readAll(const QString& path);
    static void writeAll(const QString& path, const QByteArray& bytes);

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};
