#pragma once

#include <QString>
#include <cstdint>

// Free and total space of the file system that holds `Drive` (a path: on Linux the "drive"
// of a path is the mount point that holds it), grouped as "##,###,###,###"; asked afresh on
// every read. A path that cannot be queried gives empty texts.
class DiskSpace {
public:
    explicit DiskSpace(QString thousandsSeparator = QStringLiteral(","));

    QString Drive() const { return drive_; }
    void setDrive(const QString& drive) { drive_ = drive; }
    // The mount point of the file system that holds Drive: the "drive" a user is shown
    // (empty when the path does not exist). Looked up in the mount table once per path and
    // file system; later calls only check that the path is still on that file system.
    QString mountPoint() const;

    QString UserFree() const;
    QString TotalSize() const;
    QString TotalFree() const;

    // "##,###,###,###": groups of three, no decimals, and an empty text for 0.
    static QString formatBytes(double value, const QString& thousandsSeparator);

private:
    enum class Figure { UserFree, TotalSize, TotalFree };
    QString GetDiskValue(const QString& drive, Figure which) const;

    QString drive_;
    QString thousandsSeparator_;
    struct KnownMount {
        QString drive;
        std::uint64_t device = 0;
        QString root;
    };
    mutable KnownMount known_;
};
