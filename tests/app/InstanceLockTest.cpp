/*
 * Checks that a lock held by another instance is told apart from a lock file that cannot be
 * written. The first case uses two lock objects on one path; the others use a small tmpfs that is
 * made read-only or filled before acquire runs. Mounting needs root, so those cases are skipped
 * without it.
 */
#include "app/InstanceLock.h"
#include "common/TempHome.h"
#include "common/TmpfsMount.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using State = InstanceLock::State;

TEST(InstanceLockTest, FirstTakesTheLockAndASecondSeesItHeld) {
    TempHome home;
    const QString path = home.file(QStringLiteral("lumivo.lock"));
    InstanceLock first(path);
    ASSERT_EQ(first.acquire(), State::Acquired);
    // Both objects live in this process, so the lock must also exclude a second holder there;
    // first has to stay alive until the check.
    InstanceLock second(path);
    EXPECT_EQ(second.acquire(), State::HeldElsewhere);
    EXPECT_TRUE(second.problem().isEmpty());
}

// The name becomes part of the test's name, so it may hold only letters and digits.
struct Unwritable {
    const char* name;
    bool readOnly;
    bool full;
    bool staleLock;
    const char* problem;
};

class InstanceLockUnwritable : public ::testing::TestWithParam<Unwritable> {};

TEST_P(InstanceLockUnwritable, IsNotTakenForAnotherInstance) {
    const Unwritable& c = GetParam();
    TmpfsMount disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = disk.file(QStringLiteral("lumivo.lock"));
    // What a killed run leaves: its process is gone, so the lock is stale.
    if (c.staleLock)
        TempHome::writeAll(path, "999999999\nlumivo\nhost\n");
    // The order matters: the stale lock must be written before the disk is filled or made
    // read-only.
    if (c.full)
        disk.fill();
    if (c.readOnly) {
        ASSERT_TRUE(disk.remount(true));
    }
    InstanceLock lock(path);
    EXPECT_EQ(lock.acquire(), State::Unwritable);
    EXPECT_EQ(lock.problem(), QString::fromLatin1(c.problem));
    if (c.readOnly) {
        disk.remount(false);
    } else {
        // Checked only here, since nothing can be deleted from a read-only disk.
        EXPECT_FALSE(QFile::exists(path)) << "no lock is left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceLockUnwritable,
    ::testing::Values(Unwritable{"ReadOnly", true, false, false, "Read-only file system"},
                      Unwritable{"ReadOnlyWithStaleLock", true, false, true,
                                 "Read-only file system"},
                      Unwritable{"Full", false, true, false, "No space left on device"}),
    [](const ::testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });

} // namespace
