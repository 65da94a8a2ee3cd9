/*
 * Reads memory figures from /proc and the process limits into a MemoryStatus, then hands them out
 * as capped kilobytes. Each MemoryInfo reader calls source_ anew, so two figures read one after
 * the other come from different snapshots.
 */
#include "MemoryInfo.h"

#include <QFile>
#include <limits>
#include <sys/resource.h>

namespace {

// The value of one "Name:   1234 kB" line of a /proc file, in bytes; 0 when absent.
std::uint64_t procField(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        // The colon belongs to the match, so a field whose name merely begins with `name` is
        // passed over.
        if (!line.startsWith(name + ':'))
            continue;
        // Collapsing the padding leaves the number first and the unit second; value() yields an
        // empty entry when a part is missing, which counts as 0.
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        std::uint64_t value = parts.value(0).toULongLong();
        if (parts.value(1) == "kB")
            value *= 1024;
        return value;
    }
    return 0;
}

QByteArray readProc(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

MemoryStatus MemoryStatus::fromKernel() {
    MemoryStatus s;
    const QByteArray mem = readProc("/proc/meminfo");
    s.totalPhys = procField(mem, "MemTotal");
    // Kernels without MemAvailable give 0 here, and MemFree, which ignores reclaimable cache,
    // stands in.
    s.availPhys = procField(mem, "MemAvailable");
    if (s.availPhys == 0)
        s.availPhys = procField(mem, "MemFree");
    s.totalPageFile = s.totalPhys + procField(mem, "SwapTotal");
    s.availPageFile = s.availPhys + procField(mem, "SwapFree");
    // The test prevents a division by zero and an unsigned wrap: 8000 total with 2000 available
    // gives 75.
    if (s.totalPhys > 0 && s.availPhys <= s.totalPhys)
        s.memoryLoad = static_cast<std::uint32_t>((s.totalPhys - s.availPhys) * 100 / s.totalPhys);

    // A 64-bit user address space spans 128 TiB unless a limit is set.
    s.totalVirtual = std::uint64_t{1} << 47;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        s.totalVirtual = limit.rlim_cur;
    const std::uint64_t used = procField(readProc("/proc/self/status"), "VmSize");
    s.availVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    return s;
}

MemoryInfo::MemoryInfo(Source source) : source_(std::move(source)) {}

namespace {

// Divides before capping: the 128 TiB address space is 137438953472 KB, reported as 2147483647.
std::int32_t cappedKilobytes(std::uint64_t bytes) {
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    const std::uint64_t kb = bytes / 1024;
    return static_cast<std::int32_t>(kb > cap ? cap : kb);
}

} // namespace

// The load is a percentage, so it skips the kilobyte conversion.
std::int32_t MemoryInfo::MemoryLoad() const {
    return static_cast<std::int32_t>(source_().memoryLoad);
}
std::int32_t MemoryInfo::TotalPhys() const {
    return cappedKilobytes(source_().totalPhys);
}
std::int32_t MemoryInfo::AvailPhys() const {
    return cappedKilobytes(source_().availPhys);
}
std::int32_t MemoryInfo::TotalPageFile() const {
    return cappedKilobytes(source_().totalPageFile);
}
std::int32_t MemoryInfo::AvailPageFile() const {
    return cappedKilobytes(source_().availPageFile);
}
std::int32_t MemoryInfo::TotalVirtual() const {
    return cappedKilobytes(source_().totalVirtual);
}
std::int32_t MemoryInfo::AvailVirtual() const {
    return cappedKilobytes(source_().availVirtual);
}
