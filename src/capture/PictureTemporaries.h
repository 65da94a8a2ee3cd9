#pragma once

#include <QString>
#include <QStringList>

// The names of the program's own temporary files in a picture folder and their cleanup.
// Every name carries the id of the process that made it, so instances sharing one folder never
// touch each other's files, and a file whose process is gone is known to be stale. The names
// have a short fixed form, so that a temporary name is never longer than any legal final one.
class PictureTemporaries {
public:
    // The `n`-th hidden file a picture is written to before its rename: ".lumivo-<pid>-<n>.part"
    // in `folder`.
    static QString partFile(const QString& folder, int n);

    // Removes from `folder` the temporaries of processes that no longer run (the part files, and
    // the "image.<pid>.tmp" scratch files that earlier versions wrote), and those that carry
    // this process's own id (left by an earlier process with the same id: this one has
    // not written any yet when it starts). Returns the names removed.
    static QStringList removeStale(const QString& folder);
};
