#include "TimelapseVideos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& videoName() {
    static const QRegularExpression name(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.(mp4|webm)$"));
    return name;
}

} // namespace

TimelapseVideos::TimelapseVideos(const QString& imageFolder)
    : imageFolder_(imageFolder), folder_(QDir(imageFolder).filePath(QStringLiteral("timelapse"))) {}

QString TimelapseVideos::realFolder() const {
    const QFileInfo folder(folder_);
    if (folder.isSymLink() || !folder.isDir())
        return {};
    const QString real = folder.canonicalFilePath();
    const QString images = QFileInfo(imageFolder_).canonicalFilePath();
    if (real.isEmpty() || images.isEmpty() || QFileInfo(real).path() != images)
        return {};
    return real;
}

QDate TimelapseVideos::dayOf(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
}

QByteArray TimelapseVideos::contentType(const QString& name) {
    return name.endsWith(QStringLiteral(".webm")) ? QByteArrayLiteral("video/webm")
                                                  : QByteArrayLiteral("video/mp4");
}

QList<TimelapseVideos::Video> TimelapseVideos::newest() const {
    QList<Video> videos;
    const QString folder = realFolder();
    if (folder.isEmpty())
        return videos;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QFileInfo& f : entries) {
        const QRegularExpressionMatch m = videoName().match(f.fileName());
        if (!m.hasMatch() || f.isSymLink())
            continue;
        const QDate day = dayOf(m.captured(1));
        if (day.isValid())
            videos.append({f.fileName(), day, f.size()});
    }
    return videos;
}

std::optional<QString> TimelapseVideos::resolve(const QString& name) const {
    const QRegularExpressionMatch m = videoName().match(name);
    if (!m.hasMatch() || !dayOf(m.captured(1)).isValid())
        return std::nullopt;
    const QString folder = realFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QFileInfo file(QDir(folder).filePath(name));
    if (file.isSymLink() || !file.isFile() ||
        QFileInfo(file.canonicalFilePath()).absolutePath() != folder)
        return std::nullopt;
    return file.absoluteFilePath();
}
