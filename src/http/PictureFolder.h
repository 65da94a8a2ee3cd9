#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The pictures of the image folder as the web server shows them: only picture files the
// program writes, directly inside the folder, never a hidden file, a link or anything
// outside. Names come from outside and are checked before any file is touched.
class PictureFolder {
public:
    struct Picture {
        QString name;
        QDateTime modified;
        qint64 size = 0;
    };

    explicit PictureFolder(QString folder) : folder_(std::move(folder)) {}

    // The newest pictures first, at most `limit`.
    QList<Picture> newest(int limit) const;
    // The absolute path of the picture `name` (a decoded URL part): set only for a plain name
    // of a regular picture file directly in the folder, not a link, whose real path lies
    // inside the folder's real path.
    std::optional<QString> resolve(const QString& name) const;

    // A file name the program may have written as a picture (by its extension).
    static bool isPictureName(const QString& name);

private:
    QString folder_;
};
