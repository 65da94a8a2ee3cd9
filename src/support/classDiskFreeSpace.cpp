/*
 * Reports file system space as grouped text, choosing the figure by a text key. GetDiskValue
 * queries statvfs, splits the byte count into eight bytes, and BytesToNumber joins them again as a
 * double for formatBytes. A failed query, an unknown key and a zero figure all give an empty text.
 */
#include "classDiskFreeSpace.h"

#include <cmath>
#include <sys/statvfs.h>

// The system drive of a Linux machine is its root file system.
classDiskFreeSpace::classDiskFreeSpace(QString thousandsSeparator)
    : drive_(QStringLiteral("/")), thousandsSeparator_(std::move(thousandsSeparator)) {}

QString classDiskFreeSpace::UserFree() const {
    return GetDiskValue(drive_, QStringLiteral("UsrFree"));
}
QString classDiskFreeSpace::TotalSize() const {
    return GetDiskValue(drive_, QStringLiteral("TotSize"));
}
QString classDiskFreeSpace::TotalFree() const {
    return GetDiskValue(drive_, QStringLiteral("TotFree"));
}

QString classDiskFreeSpace::GetDiskValue(const QString& drive, const QString& which) const {
    struct statvfs st {};
    if (drive.isEmpty() || statvfs(drive.toLocal8Bit().constData(), &st) != 0)
        return QString();
    std::uint64_t count = 0;
    if (which == u"UsrFree")
        count = std::uint64_t{st.f_bavail} * st.f_frsize;
    else if (which == u"TotSize")
        count = std::uint64_t{st.f_blocks} * st.f_frsize;
    else if (which == u"TotFree")
        count = std::uint64_t{st.f_bfree} * st.f_frsize;
    else
        return QString();
    std::array<std::uint8_t, 8> bytes{};
    // Lowest byte first, the order BytesToNumber expects: 1000 is stored as 232, 3 and six zeros.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
    return formatBytes(BytesToNumber(bytes), thousandsSeparator_);
}

// Byte i weighs 256 to the power i, so 232 and 3 give 232 + 768 = 1000. A double holds whole
// numbers exactly up to 2^53; larger totals may be rounded.
double classDiskFreeSpace::BytesToNumber(const std::array<std::uint8_t, 8>& bytes) {
    double value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        value += bytes[i] * std::pow(256.0, static_cast<double>(i));
    return value;
}

QString classDiskFreeSpace::formatBytes(double value, const QString& thousandsSeparator) {
    const double whole = std::nearbyint(value);
    if (whole < 1)
        return QString();
    const QString digits = QString::number(whole, 'f', 0);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three, but not at the start:
        // "1234567" gets one before the 2 and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += thousandsSeparator;
        out += digits[i];
    }
    return out;
}
