#include "StreamConfig.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

bool StreamConfig::LoadFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const auto format = VideoFormat::fromCapsText(QString::fromUtf8(f.readLine(4096)));
    if (!format)
        return false;
    format_ = format;
    return true;
}

bool StreamConfig::SaveToFile(const QString& path, const VideoFormat& current) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(current.capsText().toUtf8() + '\n');
    return f.commit();
}

std::optional<QString> StreamConfig::deviceConfigFile(const QString& dataDir,
                                                      const QString& deviceName) {
    if (deviceName.contains(u'/') || deviceName.contains(QChar(0)))
        return std::nullopt;
    return QDir(dataDir).filePath(QStringLiteral("device_") + deviceName + QStringLiteral(".cfg"));
}
