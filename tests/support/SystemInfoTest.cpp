#include "support/DiskSpace.h"
#include "support/MemoryInfo.h"

#include <QDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(MemInfo, BytesBecomeWholeKilobytes) {
    MemoryStatus fixed;
    fixed.memoryLoad = 42;
    fixed.totalPhys = 1536;
    fixed.availPhys = 1023;
    fixed.totalPageFile = 4096ull * 1024 * 1024 * 1024; // 4 TiB: beyond 32 bits in KB
    const MemoryInfo info([fixed] { return fixed; });
    EXPECT_EQ(info.MemoryLoad(), 42);
    EXPECT_EQ(info.TotalPhys(), 1);
    EXPECT_EQ(info.AvailPhys(), 0);
    EXPECT_EQ(info.TotalPageFile(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(info.AvailVirtual(), 0);
}

TEST(MemInfo, KernelFiguresAreConsistent) {
    const MemoryInfo info;
    EXPECT_GT(info.TotalPhys(), 0);
    EXPECT_GT(info.AvailPhys(), 0);
    EXPECT_LE(info.AvailPhys(), info.TotalPhys());
    EXPECT_GE(info.TotalPageFile(), info.TotalPhys());
    EXPECT_GE(info.MemoryLoad(), 0);
    EXPECT_LE(info.MemoryLoad(), 100);
    EXPECT_GT(info.TotalVirtual(), 0);
    EXPECT_LE(info.AvailVirtual(), info.TotalVirtual());
}

TEST(DiskFreeSpace, GroupsDigitsInThrees) {
    const std::pair<double, const char*> cases[] = {
        {0, ""},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {12345678901.0, "12,345,678,901"},
        {123456789012345.0, "123,456,789,012,345"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DiskSpace::formatBytes(value, QStringLiteral(",")), QString::fromLatin1(text));
    EXPECT_EQ(DiskSpace::formatBytes(12345678901.0, QStringLiteral(".")),
              QStringLiteral("12.345.678.901"));
}

TEST(DiskFreeSpace, ReportsTheFileSystemThatHoldsThePath) {
    DiskSpace disk;
    EXPECT_EQ(disk.Drive(), QStringLiteral("/"));
    disk.setDrive(QDir::tempPath());
    auto number = [](const QString& t) { return QString(t).remove(u',').toDouble(); };
    ASSERT_FALSE(disk.TotalSize().isEmpty());
    EXPECT_GE(number(disk.TotalSize()), number(disk.TotalFree()));
    EXPECT_GE(number(disk.TotalFree()), number(disk.UserFree()));
    disk.setDrive(QStringLiteral("/proc/self"));
    EXPECT_EQ(disk.mountPoint(), QStringLiteral("/proc")) << "the mount point, not the folder";
    disk.setDrive(QStringLiteral("/no/such/folder/anywhere"));
    EXPECT_EQ(disk.UserFree(), QString());
    EXPECT_EQ(disk.mountPoint(), QString());
}

} // namespace
