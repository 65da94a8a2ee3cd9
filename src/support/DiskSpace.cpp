/*
 * Asks the kernel about the file system behind one path and turns its block counts into grouped
 * decimal text. The three figure readers go through GetDiskValue, which calls statvfs on each read
 * and ends in formatBytes, so a failed query and a zero figure both come out empty. mountPoint
 * works apart from them and keeps its answer in known_, which it rewrites although it is const, so
 * threads sharing one object need a lock.
 */
#include "DiskSpace.h"

#include <QFile>
#include <QStorageInfo>
#include <cmath>
#include <sys/stat.h>
#include <sys/statvfs.h>

// The system drive of a Linux machine is its root file system.
DiskSpace::DiskSpace(QString thousandsSeparator)
    : drive_(QStringLiteral("/")), thousandsSeparator_(std::move(thousandsSeparator)) {}

QString DiskSpace::mountPoint() const {
    struct stat st {};
    if (drive_.isEmpty() || ::stat(QFile::encodeName(drive_).constData(), &st) != 0)
        return QString();
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    // A file system newly mounted on the same path changes the device number, so the remembered
    // root is looked up again.
    if (known_.root.isEmpty() || known_.drive != drive_ || known_.device != device) {
        const QStorageInfo storage(drive_);
        if (!storage.isValid())
            return QString();
        known_ = KnownMount{drive_, device, storage.rootPath()};
    }
    return known_.root;
}

QString DiskSpace::UserFree() const {
    return GetDiskValue(drive_, Figure::UserFree);
}
QString DiskSpace::TotalSize() const {
    return GetDiskValue(drive_, Figure::TotalSize);
}
QString DiskSpace::TotalFree() const {
    return GetDiskValue(drive_, Figure::TotalFree);
}

QString DiskSpace::GetDiskValue(const QString& drive, Figure which) const {
    struct statvfs st {};
    if (drive.isEmpty() || statvfs(drive.toLocal8Bit().constData(), &st) != 0)
        return QString();
    std::uint64_t blocks = 0;
    switch (which) {
    case Figure::UserFree:
        // f_bavail leaves out the blocks reserved for root, which f_bfree below includes.
        blocks = st.f_bavail;
        break;
    case Figure::TotalSize:
        blocks = st.f_blocks;
        break;
    case Figure::TotalFree:
        blocks = st.f_bfree;
        break;
    }
    // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes become "4,096,000".
    return formatBytes(static_cast<double>(blocks * st.f_frsize), thousandsSeparator_);
}

QString DiskSpace::formatBytes(double value, const QString& thousandsSeparator) {
    const double whole = std::nearbyint(value);
    if (whole < 1)
        return QString();
    const QString digits = QString::number(whole, 'f', 0);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += thousandsSeparator;
        out += digits[i];
    }
    return out;
}
