/*
 * Checks that picture files are written whole or not at all, and that temporaries left by ended
 * processes are cleared away. The disk tests fill a small tmpfs until a write cannot fit, look for
 * leftovers, then free the space and repeat the same write. CheckedFile reports a failure as a
 * text, empty on success, while SaveFinalImage throws Failure. The remaining tests work in a
 * temporary home folder and cover name length, a missing folder and the names of temporaries.
 */
#include "capture/CheckedFile.h"
#include "capture/FinalImage.h"
#include "capture/FreeImageSupport.h"
#include "capture/PictureTemporaries.h"
#include "common/TempHome.h"
#include "common/TmpfsMount.h"
#include "settings/SettingsStore.h"
#include "support/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FreeImageSupport::Bitmap;

// Hidden files must be listed, because part files start with a dot and a leftover would otherwise
// go unnoticed.
QStringList allFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The id of a process that has ended.
pid_t endedProcess() {
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // output buffers copied from the test process. waitpid then reaps it; until that is done the
    // id would still belong to a zombie and could pass for a running process.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A 512 KB tmpfs; `leaveFree` fills it up to the page.
class FullDiskTest : public ::testing::Test {
protected:
    TmpfsMount disk{512 * 1024};
    // Three pages, so that a disk with two free pages takes the beginning of the picture but not
    // its end.
    QByteArray picture = QByteArray(3 * 4096, 'p');

    void SetUp() override {
        // Mounting may not be possible where the tests run. A skip in SetUp also keeps the test
        // body from running.
        if (!disk.mounted())
            GTEST_SKIP() << disk.skipReason().toStdString();
    }
    // The folder's files apart from the filler.
    QStringList files() const {
        // The filler is what leaveFree puts on the disk, so it is no leftover of the code under
        // test.
        QStringList names = allFiles(disk.path());
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }
};

TEST_F(FullDiskTest, WritesThatDoNotFitFailAndLeaveNothingBehind) {
    const QString old = disk.file(QStringLiteral("kept.png"));
    // Written while there is still room; the old file must exist before the disk fills up.
    TempHome::writeAll(old, "old picture");
    // Room for part of the picture only: the write starts and then runs out of space.
    ASSERT_TRUE(disk.leaveFree(2 * 4096));

    // Replacing has to keep the old content until the new one is complete. Writing straight over
    // kept.png would already have destroyed it when the space runs out.
    EXPECT_TRUE(CheckedFile::replace(old, picture).contains(qt_error_string(ENOSPC)));
    EXPECT_EQ(TempHome::readAll(old), "old picture") << "the old file stays whole";
    const QString fresh = disk.file(QStringLiteral("new.png"));
    EXPECT_FALSE(CheckedFile::replace(fresh, picture).isEmpty());
    EXPECT_FALSE(CheckedFile::write(disk.file(QStringLiteral("image.1.tmp")), picture).isEmpty());
    EXPECT_EQ(files(), QStringList{QStringLiteral("kept.png")}) << "no part file, no cut file";

    // Space again: the same writes succeed with every byte.
    disk.release();
    EXPECT_EQ(CheckedFile::replace(old, picture), QString());
    EXPECT_EQ(CheckedFile::replace(fresh, picture), QString());
    EXPECT_EQ(TempHome::readAll(old), picture);
    EXPECT_EQ(TempHome::readAll(fresh), picture);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("kept.png"), QStringLiteral("new.png")}));
}

// FreeImage's own file output reports success for some types when the disk is full (PNG, TIFF,
// PNM leave empty or cut files); every type must fail here and leave no file.
class FullDiskTypeTest : public FullDiskTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullDiskTypeTest, FinalImageFailsAndLeavesNoFile) {
    // The settings differ from the defaults in the type alone, so each parameter goes through the
    // same save path.
    Settings s = SettingsStore::defaults(QString());
    s.FileType = QString::fromLatin1(GetParam());
    const FreeImageSupport::Session session;
    // Noise, so that no type compresses it into the little space left.
    Bitmap bitmap(FreeImage_Allocate(320, 240, 24));
    // A linear congruential generator; the unsigned product wraps, as intended. The byte is taken
    // from bit 16 upwards because the lowest bits repeat after a few steps, which a compressor
    // could exploit. The fixed start value gives the same picture in each run.
    std::uint32_t noise = 1;
    for (unsigned y = 0; y < 240; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y));
        for (unsigned x = 0; x < 320 * 3; ++x) {
            noise = noise * 1103515245u + 12345u;
            line[x] = static_cast<BYTE>(noise >> 16);
        }
    }
    const QString target = disk.file(QStringLiteral("final.img"));
    // One page against 320 * 240 * 3 = 230400 bytes of pixels. Uncompressed they still fit into
    // the 512 KB once the filler is gone.
    ASSERT_TRUE(disk.leaveFree(4096));
    EXPECT_THROW(SaveFinalImage(bitmap.get(), target, s, {}), Failure);
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();

    disk.release();
    // The same bitmap is saved again, so the failed attempt must have left it usable.
    SaveFinalImage(bitmap.get(), target, s, {});
    // The type is found from the content, as the name final.img says nothing about it.
    const Bitmap back(
        FreeImage_Load(FreeImage_GetFileType(QFile::encodeName(target).constData(), 0),
                       QFile::encodeName(target).constData(), 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(FreeImage_GetWidth(back.get()), 320u);
    EXPECT_EQ(FreeImage_GetHeight(back.get()), 240u);
}

INSTANTIATE_TEST_SUITE_P(NineTypes, FullDiskTypeTest,
                         ::testing::Values("JPEG", "BMP_DEFAULT", "PNG", "JP2_DEFAULT",
                                           "PNM_DEFAULT", "TIFF_DEFLATE", "TIFF_LZW", "TIFF_NONE",
                                           "TIFF_PACKBITS"));

TEST(CheckedFileTest, LongestLegalNameIsWrittenAndAnExistingFileReplaced) {
    const TempHome home;
    // 251 letters and .jpg make 255 bytes, the usual limit for one name on Linux. A temporary
    // named after the target with anything added would be too long, so its name has to be
    // independent of the target's.
    const QString target = home.file(QString(251, u'n') + QStringLiteral(".jpg"));
    ASSERT_EQ(QFile::encodeName(QFileInfo(target).fileName()).size(), 255);
    EXPECT_EQ(CheckedFile::replace(target, "first"), QString());
    EXPECT_EQ(CheckedFile::replace(target, "second"), QString());
    EXPECT_EQ(TempHome::readAll(target), "second");
    EXPECT_EQ(CheckedFile::write(target, "third"), QString());
    EXPECT_EQ(TempHome::readAll(target), "third");
    EXPECT_EQ(allFiles(home.path()).size(), 2) << "the picture and the test's com1 link";
}

TEST(CheckedFileTest, MissingFolderIsReportedNotCreated) {
    const TempHome home;
    const QString target = home.file(QStringLiteral("gone/x.jpg"));
    EXPECT_EQ(CheckedFile::replace(target, "x"), qt_error_string(ENOENT));
    EXPECT_EQ(CheckedFile::write(target, "x"), qt_error_string(ENOENT));
    EXPECT_FALSE(QDir(home.file(QStringLiteral("gone"))).exists());
}

TEST(PictureTemporariesTest, OnlyTheTemporariesOfEndedProcessesAreRemoved) {
    const TempHome home;
    // One id that no longer runs and one that surely does: the parent waits for this test process.
    const pid_t ended = endedProcess();
    const pid_t running = getppid();
    const QStringList stale = {
        QStringLiteral("image.%1.tmp").arg(ended),
        QStringLiteral(".lumivo-%1-0.part").arg(ended),
        QStringLiteral(".lumivo-%1-7.part").arg(ended),
        // An earlier process with this process's id.
        QStringLiteral("image.%1.tmp").arg(getpid()),
    };
    const QStringList kept = {
        QStringLiteral("image.%1.tmp").arg(running),
        QStringLiteral(".lumivo-%1-0.part").arg(running),
        // Not ours, whatever their owner.
        QStringLiteral("image.tmp"),
        QStringLiteral("image.%1.tmp.jpg").arg(ended),
        QStringLiteral("image.x%1.tmp").arg(ended),
        QStringLiteral(".lumivo-%1.part").arg(ended),
        QStringLiteral("photo.%1.tmp").arg(ended),
    };
    for (const QString& name : stale + kept)
        TempHome::writeAll(home.file(name), "x");

    // The order in which a folder is read is not part of the contract, so both lists are sorted
    // before they are compared.
    QStringList removed = PictureTemporaries::removeStale(home.path());
    removed.sort();
    QStringList expected = stale;
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(home.file(name))) << name.toStdString();
    // A folder that does not exist gives an empty list and no failure.
    EXPECT_TRUE(PictureTemporaries::removeStale(home.file(QStringLiteral("missing"))).isEmpty());
}

TEST(PictureTemporariesTest, NamesAreShortAndCarryTheProcessId) {
    // The last number tells apart several part files of one process; the stale names above use 0
    // and 7 in the same place.
    const QString pid = QString::number(getpid());
    EXPECT_EQ(PictureTemporaries::partFile(QStringLiteral("/p/"), 3),
              QStringLiteral("/p/.lumivo-") + pid + QStringLiteral("-3.part"));
}

} // namespace
