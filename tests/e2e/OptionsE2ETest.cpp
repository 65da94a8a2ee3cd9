#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A configured image folder that is gone ends the start at once: the message, exit code 1, no
// Exit path (no closing log line), and the folder is not made behind the user's back.
TEST(OptionsE2E, MissingConfiguredImageFolderEndsTheStart) {
    TempHome home;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString gone = home.file(QStringLiteral("gone/pictures"));
    TempHome::writeAll(ini, "[ImageSettings]\nLocalCapturePath=" + gone.toUtf8() + "\n");

    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    EXPECT_EQ(lumivo.finish(), 1);
    EXPECT_TRUE(lumivo.standardError().contains("Lumivo SE: Image Folder: " + gone.toUtf8() +
                                                " not exists, please create it.\n"));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(TempHome::readAll(ini).contains("LocalCapturePath=" + gone.toUtf8()));
    EXPECT_FALSE(
        TempHome::readAll(home.file(QStringLiteral("lumivo.log"))).contains("Program terminates"));
}

// The default folder is the one the program makes itself at the first start.
TEST(OptionsE2E, DefaultImageFolderIsMadeAtTheFirstStart) {
    TempHome home;
    Lumivo lumivo(home.path(), {});
    ASSERT_TRUE(lumivo.waitUntilRunning());
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("Images"))).isDir());
    EXPECT_EQ(lumivo.terminate(), 0);
}

} // namespace
