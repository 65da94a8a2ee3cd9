#include "ui/DeviceDialog.h"
#include "ui/DialogVideoChooser.h"
#include "ui/VideoWindow.h"
#include "video/CaptureGraph.h"
#include "video/DeviceEnumerator.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class VideoDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("LUMIVO_AUTOMATION", "1"); }
    void TearDown() override { qunsetenv("LUMIVO_AUTOMATION"); }
    DialogVideoChooser chooser{nullptr, QStringLiteral("Lumivo SE")};
    const QLabel* countLabel() const {
        return chooser.deviceDialog()->findChild<QLabel*>(QStringLiteral("lblMsg"));
    }
};

TEST_F(VideoDialogsTest, DeviceDialogCountsTheDevicesAndKeepsTheSelection) {
    EXPECT_EQ(chooser.chooseDevice({"one", "two", "three"}, 1), std::optional<int>(1));
    ASSERT_NE(chooser.deviceDialog(), nullptr);
    EXPECT_EQ(countLabel()->text(), QStringLiteral("3 VideoCapture Devices found."));
    EXPECT_FALSE(countLabel()->font().bold());
    const auto* list =
        chooser.deviceDialog()->findChild<QListWidget*>(QStringLiteral("lstDevices"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("two"));
}

TEST(DeviceDialog, EscapeDoesNotLeaveTheChoiceButTheCloseRequestDoes) {
    DeviceDialog dialog;
    dialog.setDevices({"one"}, 0);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(VideoDialogsTest, NoDeviceShowsTheRedMessage) {
    chooser.chooseDevice({}, -1);
    const QLabel* label = countLabel();
    EXPECT_EQ(label->text(), QStringLiteral("There was no VideoCapture Device found!"));
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(VideoDialogsTest, PreviewPaintsTheFramesOfTheGraph) {
    CaptureGraph graph;
    ASSERT_TRUE(graph.build(VideoDevice::testDevice("cam"), VideoFormat{"BGRx", 320, 240, 30, 1}));
    ASSERT_TRUE(graph.Run());
    QWidget box;
    box.resize(320, 240);
    auto* window = new VideoWindow(&box);
    window->resize(320, 240);
    window->setGraph(&graph);
    box.show();
    for (int i = 0; i < 100 && window->framesPainted() <= 3; ++i)
        QTest::qWait(50);
    EXPECT_GT(window->framesPainted(), 3);
    const QImage shown = box.grab().toImage();
    const QRgb left = shown.pixel(10, 10);
    const QRgb right = shown.pixel(319 - 10, 10);
    EXPECT_TRUE(qRed(left) > 230 && qGreen(left) > 230 && qBlue(left) > 230) << "white bar";
    EXPECT_TRUE(qRed(right) < 24 && qGreen(right) < 24 && qBlue(right) > 230) << "blue bar";
}

} // namespace
