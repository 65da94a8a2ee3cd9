#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs of its own, mounted for the life of the object: the honest way to fill a disk
// or to make a folder read-only for root. Mounting needs root; without it valid() is false and
// the test skips.
class TmpfsMount {
public:
    // `size` as mount takes it ("256k", "2m"); `readOnly` mounts it read-only.
    explicit TmpfsMount(const QString& size, bool readOnly = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool valid() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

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
};
