/*
 * Mounts a tmpfs on a temporary folder when run as root, and otherwise records why not. The
 * remaining methods work on that mount: they measure its free space, use it up with filler files
 * or switch it to read-only. Mounting and unmounting are direct system calls, while remounts and
 * binds go through the mount command.
 */
#include "TmpfsMount.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool runMount(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("mount"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool unmount(const QString& path) {
    // A detached unmount succeeds even while a file in it is still open.
    return ::umount2(QFile::encodeName(path).constData(), MNT_DETACH) == 0;
}

} // namespace

TmpfsMount::TmpfsMount(qint64 bytes, bool readOnly) {
    if (geteuid() != 0) {
        skipReason_ = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                readOnly ? MS_RDONLY : 0, options.constData()) != 0) {
        skipReason_ = QStringLiteral("mounting a tmpfs failed: ") + qt_error_string(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    // The body runs before dir_ is destroyed, so the folder is unmounted before QTemporaryDir
    // removes it.
    if (mounted_)
        unmount(dir_.path());
}

qint64 TmpfsMount::freeBytes() const {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &st) != 0)
        return -1;
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

bool TmpfsMount::leaveFree(qint64 bytes) {
    const QByteArray filler = QFile::encodeName(file(QStringLiteral(".filler")));
    const int fd = ::open(filler.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    off_t size = ::lseek(fd, 0, SEEK_END);
    // With 20480 bytes free and 8192 wanted, change is 12288 and the filler grows by three
    // 4096-byte pages. With 4096 free and 8192 wanted it is -4096 and the filler shrinks by a
    // page, but not below zero.
    const qint64 change = freeBytes() - bytes;
    if (change < 0) {
        ok = ::ftruncate(fd, std::max<off_t>(0, size + static_cast<off_t>(change))) == 0;
    } else if (change > 0) {
        // Pages written for real: a sparse file takes no space on a tmpfs.
        ok = ::posix_fallocate(fd, size, static_cast<off_t>(change)) == 0;
    }
    ::close(fd);
    // Measured again, because a filler too small to shrink enough or a size that is not whole
    // pages misses the target.
    return ok && freeBytes() == bytes;
}

void TmpfsMount::release() {
    QFile::remove(file(QStringLiteral(".filler")));
}

QString TmpfsMount::fill(const QString& name) const {
    const QString path = file(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return path;
    // The file is unbuffered, so a full disk shows in the result of the write itself.
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size()) {
    }
    // The last page may take a part of a block.
    while (f.write("f", 1) == 1) {
    }
    return path;
}

bool TmpfsMount::remount(bool readOnly) const {
    return runMount({QStringLiteral("-o"),
                     readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                     path()});
}

bool TmpfsMount::bindFileReadOnly(const QString& path) {
    // The bind first makes the file a mount of its own; the remount then applies to that mount
    // alone.
    return runMount({QStringLiteral("--bind"), path, path}) &&
           runMount({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path});
}

bool TmpfsMount::unbindFile(const QString& path) {
    return unmount(path);
}
