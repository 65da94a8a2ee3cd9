#include "DiskSpace.h"

#include <QStorageInfo>
#include <cmath>
#include <sys/statvfs.h>

// The system drive of a Linux machine is its root file system.
DiskSpace::DiskSpace(QString thousandsSeparator)
    : drive_(QStringLiteral("/")), thousandsSeparator_(std::move(thousandsSeparator)) {}

QString DiskSpace::mountPoint() const {
    const QStorageInfo storage(drive_);
    return storage.isValid() ? storage.rootPath() : QString();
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
        blocks = st.f_bavail;
        break;
    case Figure::TotalSize:
        blocks = st.f_blocks;
        break;
    case Figure::TotalFree:
        blocks = st.f_bfree;
        break;
    }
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
