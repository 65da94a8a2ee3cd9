#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Where the program saves its pictures and under which names: the image folder, the Filename
// pattern and the extension. It tells the files of that folder the namer could have made: the
// pattern with its counter and date tokens as wildcards (the fallback name for an empty one),
// followed by the extension.
class PictureNaming {
public:
    PictureNaming() = default;
    PictureNaming(const QString& folder, QString pattern, QString extension);

    // The folder as an absolute, clean path; empty for a naming that names nothing.
    const QString& folder() const { return folder_; }
    const QString& pattern() const { return pattern_; }
    const QString& extension() const { return extension_; }
    bool isValid() const { return !folder_.isEmpty(); }

    // A plain name (no folder) the namer could have given a picture; never a hidden file,
    // which is what the pictures are written as before they are complete.
    bool couldHaveNamed(const QString& fileName) const;
    // The absolute paths of the regular files directly in the folder (no link, nothing in a
    // subfolder such as the time-lapse videos') whose names the namer could have made.
    QStringList pictures() const;

    // A pattern that makes the same name every time (no counter, no date token).
    static bool makesOneName(const QString& pattern);

    bool operator==(const PictureNaming& o) const {
        return folder_ == o.folder_ && pattern_ == o.pattern_ && extension_ == o.extension_;
    }

private:
    QString folder_;
    QString pattern_;
    QString extension_;
    QRegularExpression base_;
};
