#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The rename is only durable once the folder's entry is on the disk.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    ::close(fd);
}

QByteArray temporaryTemplate(const QString& path) {
    const QFileInfo info(path);
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) +
           ".XXXXXX.tmp";
}

// Creates the temporary, writes `bytes` and flushes it; the temporary's name is left in
// `name`. Errors come back as errno text, with nothing left on the disk.
std::optional<QString> writeTemporary(QByteArray& name, const QByteArray& bytes, mode_t mode) {
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return systemError(errno);
    std::optional<QString> error;
    if (fchmod(fd, mode) != 0 || !AtomicFile::writeFully(fd, bytes.constData(), bytes.size()) ||
        fsync(fd) != 0)
        error = systemError(errno);
    if (::close(fd) != 0 && !error)
        error = systemError(errno);
    if (error)
        unlink(name.constData());
    return error;
}

} // namespace

namespace AtomicFile {

bool writeFully(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

std::optional<QString> replace(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    struct stat st {};
    const mode_t mode = stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    QByteArray name = temporaryTemplate(path);
    if (std::optional<QString> error = writeTemporary(name, bytes, mode))
        return error;
    if (std::rename(name.constData(), target.constData()) != 0) {
        const int code = errno;
        unlink(name.constData());
        return systemError(code);
    }
    syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return std::nullopt;
}

int removeStale(const QString& path) {
    const QFileInfo info(path);
    const QRegularExpression own(QStringLiteral("^\\.%1\\.[A-Za-z0-9]{6}\\.tmp$")
                                     .arg(QRegularExpression::escape(info.fileName())));
    QDir folder(info.absolutePath());
    int removed = 0;
    const QStringList entries =
        folder.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".*.tmp")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (own.match(entry).hasMatch() && folder.remove(entry))
            ++removed;
    }
    return removed;
}

std::optional<QString> probeWrite(const QString& path) {
    // A whole page of data: a file system with no free block fails it, not only one without
    // room for another folder entry.
    const QByteArray page(4096, '\n');
    QByteArray name = temporaryTemplate(path);
    if (std::optional<QString> error = writeTemporary(name, page, 0600))
        return error;
    unlink(name.constData());
    return std::nullopt;
}

} // namespace AtomicFile
