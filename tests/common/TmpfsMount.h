#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs mounted on a fresh folder for as long as the object lives: a disk that really
// fills up, or a folder that is read-only even for root. Mounting needs root; skipReason() says
// why there is none.
class TmpfsMount {
public:
    explicit TmpfsMount(qint64 bytes, bool readOnly = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    QString skipReason() const { return skipReason_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    qint64 freeBytes() const;
    // Grows or shrinks a filler file (".filler", a hidden file of the test's own) so that
    // exactly `bytes` stay free, in whole pages; false when that cannot be reached.
    bool leaveFree(qint64 bytes);
    // Removes the filler: the space is free again.
    void release();
    // Fills the file system with one file until no byte more fits; returns its path.
    QString fill(const QString& name = QStringLiteral("filler")) const;
    // Switches between read-only and read-write while mounted.
    bool remount(bool readOnly) const;

    // Mounts `path` read-only over itself: the file keeps its content and can be read and
    // appended to, but no rename replaces it. Undone by unbindFile.
    static bool bindFileReadOnly(const QString& path);
    static bool unbindFile(const QString& path);

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString skipReason_;
};
