#include "CheckedFile.h"

#include "PictureTemporaries.h"
#include "support/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(int error) {
    return qt_error_string(error);
}

// Writes all of `bytes` to `fd`, flushes it when asked and checks the size it ended with.
// Returns the reason of a failure; the descriptor is closed on every path.
QString fill(int fd, const QByteArray& bytes, bool flush) {
    QString reason;
    if (!AtomicFile::writeFully(fd, bytes.constData(), bytes.size()))
        reason = errorText(errno);
    if (reason.isEmpty() && flush && ::fsync(fd) != 0)
        reason = errorText(errno);
    struct stat st {};
    if (reason.isEmpty() && ::fstat(fd, &st) != 0)
        reason = errorText(errno);
    if (reason.isEmpty() && st.st_size != bytes.size())
        reason = QStringLiteral("%1 of %2 bytes written").arg(st.st_size).arg(bytes.size());
    // A close can report what the writes did not (a network file system's deferred errors).
    if (::close(fd) != 0 && reason.isEmpty())
        reason = errorText(errno);
    return reason;
}

} // namespace

QString CheckedFile::write(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    // A new file rather than a truncated one: ext4 flushes a file that was truncated and
    // written again when it is closed, which would make every rewrite wait for the disk.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return errorText(errno);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errorText(errno);
    const QString reason = fill(fd, bytes, false);
    if (!reason.isEmpty())
        ::unlink(native.constData());
    return reason;
}

QString CheckedFile::replace(const QString& target, const QByteArray& bytes,
                             const std::function<void()>& beforeRename) {
    const QString folder = QFileInfo(target).path();
    QByteArray part;
    int fd = -1;
    // Only a file left by an earlier process with this id can be in the way.
    for (int n = 0; fd < 0 && n < 100; ++n) {
        part = QFile::encodeName(PictureTemporaries::partFile(folder, n));
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errorText(errno);
    }
    if (fd < 0)
        return errorText(EEXIST);
    QString reason = fill(fd, bytes, true);
    if (reason.isEmpty() && beforeRename) {
        try {
            beforeRename();
        } catch (...) {
            ::unlink(part.constData());
            throw;
        }
    }
    if (reason.isEmpty() &&
        std::rename(part.constData(), QFile::encodeName(target).constData()) != 0)
        reason = errorText(errno);
    if (!reason.isEmpty())
        ::unlink(part.constData());
    return reason;
}
