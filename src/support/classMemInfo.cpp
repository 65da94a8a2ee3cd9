/*
 * Collects memory figures from /proc and the process limits, and serves them by field name.
 * GetMemoryValue takes a snapshot from source_ and returns the chosen figure as padded text; the
 * numeric readers parse that text back, with kilobytes() scaling and capping it. Each read
 * therefore costs a whole snapshot.
 */
#include "classMemInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <limits>
#include <sys/resource.h>

namespace {

// The value of one "Name:   1234 kB" line of a /proc file, in bytes; 0 when absent.
std::uint64_t procField(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        // Matching the colon too keeps a longer field name with the same beginning from being
        // taken.
        if (!line.startsWith(name + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        std::uint64_t value = parts.value(0).toULongLong();
        if (parts.value(1) == "kB")
            value *= 1024;
        return value;
    }
    return 0;
}

// A file that cannot be opened reads as empty, so procField then finds nothing and its figures
// become 0.
QByteArray readProc(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

MemoryStatus MemoryStatus::fromKernel() {
    MemoryStatus s;
    const QByteArray mem = readProc("/proc/meminfo");
    s.totalPhys = procField(mem, "MemTotal");
    s.availPhys = procField(mem, "MemAvailable");
    if (s.availPhys == 0)
        s.availPhys = procField(mem, "MemFree");
    s.totalPageFile = s.totalPhys + procField(mem, "SwapTotal");
    s.availPageFile = s.availPhys + procField(mem, "SwapFree");
    // Guards the division against a zero total and the unsigned subtraction against wrapping;
    // otherwise the load stays 0.
    if (s.totalPhys > 0 && s.availPhys <= s.totalPhys)
        s.memoryLoad = static_cast<std::uint32_t>((s.totalPhys - s.availPhys) * 100 / s.totalPhys);

    // A 64-bit user address space spans 128 TiB unless a limit is set.
    s.totalVirtual = std::uint64_t{1} << 47;
    rlimit limit{};
    // The soft limit is the one in force for the process, so it replaces the default span.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        s.totalVirtual = limit.rlim_cur;
    const std::uint64_t used = procField(readProc("/proc/self/status"), "VmSize");
    // Usage at or above the limit gives 0 instead of a wrapped, enormous value.
    s.availVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    return s;
}

classMemInfo::classMemInfo(Source source) : source_(std::move(source)) {}

// Names must match exactly, case included; an unknown one gives an empty text, unlike a figure of
// zero, which gives a padded "0".
QString classMemInfo::GetMemoryValue(const QString& name) const {
    const MemoryStatus s = source_();
    std::uint64_t value = 0;
    if (name == u"dwMemoryLoad")
        value = s.memoryLoad;
    else if (name == u"dwTotalPhys")
        value = s.totalPhys;
    else if (name == u"dwAvailPhys")
        value = s.availPhys;
    else if (name == u"dwTotalPageFile")
        value = s.totalPageFile;
    else if (name == u"dwAvailPageFile")
        value = s.availPageFile;
    else if (name == u"dwTotalVirtual")
        value = s.totalVirtual;
    else if (name == u"dwAvailVirtual")
        value = s.availVirtual;
    else
        return QString();
    // Right-aligned to at least 11 characters: 75 gets nine leading blanks, and longer values are
    // not cut.
    return QStringLiteral("%1").arg(value, 11);
}

std::int32_t classMemInfo::kilobytes(const char* name) const {
    // An unknown name parses as 0. The division precedes the cap, so values saturate only from 2
    // TiB upward.
    const std::uint64_t kb =
        GetMemoryValue(QString::fromLatin1(name)).trimmed().toULongLong() / 1024;
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(kb > cap ? cap : kb);
}

// Bypasses kilobytes(), whose division by 1024 would turn any percentage into 0.
std::int32_t classMemInfo::MemoryLoad() const {
    return GetMemoryValue(QStringLiteral("dwMemoryLoad")).trimmed().toInt();
}
std::int32_t classMemInfo::TotalPhys() const {
    return kilobytes("dwTotalPhys");
}
std::int32_t classMemInfo::AvailPhys() const {
    return kilobytes("dwAvailPhys");
}
std::int32_t classMemInfo::TotalPageFile() const {
    return kilobytes("dwTotalPageFile");
}
std::int32_t classMemInfo::AvailPageFile() const {
    return kilobytes("dwAvailPageFile");
}
std::int32_t classMemInfo::TotalVirtual() const {
    return kilobytes("dwTotalVirtual");
}
std::int32_t classMemInfo::AvailVirtual() const {
    return kilobytes("dwAvailVirtual");
}
