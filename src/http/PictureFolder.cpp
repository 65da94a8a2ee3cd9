/*
 * Lists the picture files of one folder and turns a requested name into a real path. Both newest()
 * and resolve() apply isPictureName(), and resolve() checks the name as text before it looks at
 * the disk.
 */
#include "PictureFolder.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

bool PictureFolder::isPictureName(const QString& name) {
    static const QStringList extensions = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("bmp"),
        QStringLiteral("png"), QStringLiteral("jp2"),  QStringLiteral("j2k"), QStringLiteral("pnm"),
        QStringLiteral("ppm"), QStringLiteral("pgm"),  QStringLiteral("pbm"), QStringLiteral("tif"),
        QStringLiteral("tiff")};
    if (name.startsWith(u'.'))
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The text after the last dot decides, in upper or lower case: "a.b.JPG" passes, while "jpg"
    // has no dot (-1) and fails.
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

QList<PictureFolder::Picture> PictureFolder::newest(int limit) const {
    QList<Picture> pictures;
    if (limit <= 0)
        return pictures;
    const QFileInfoList entries = QDir(folder_).entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& f : entries)
        if (isPictureName(f.fileName()))
            pictures.append({f.fileName(), f.lastModified(), f.size()});
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
        // Equal times fall back to the name, so the order does not depend on how the folder was
        // read.
        return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
    });
    if (pictures.size() > limit)
        pictures.resize(limit);
    return pictures;
}

std::optional<QString> PictureFolder::resolve(const QString& name) const {
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)) ||
        name == QStringLiteral(".") || name == QStringLiteral("..") || !isPictureName(name))
        return std::nullopt;
    // Empty when the folder does not exist.
    const QString root = QFileInfo(folder_).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QFileInfo file(QDir(folder_).filePath(name));
    if (file.isSymLink() || !file.isFile())
        return std::nullopt;
    const QString real = file.canonicalFilePath();
    // Both sides are canonical, so a link within the folder's own path does not make them differ.
    if (QFileInfo(real).path() != root)
        return std::nullopt;
    return real;
}
