#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs mounted on a fresh folder for as long as the object lives: a disk that really
// fills up. Mounting needs root; skipReason() says why there is none.
class TmpfsMount {
public:
    explicit TmpfsMount(qint64 bytes);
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

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString skipReason_;
};
