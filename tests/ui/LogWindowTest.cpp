/*
 * Drives a LogWindow through the LogList it was built on: lines are appended to the list, and the
 * tests read the count label, the selected row and the view's model. They cover lines arriving
 * while the window is open or hidden, the limit on entries, closing and reopening, and the layout
 * at small and larger sizes. The window is a fixture member, so closing must hide it and never
 * delete it.
 */
#include "ui/LogWindow.h"
#include "log/LogList.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class LogWindowTest : public ::testing::Test {
protected:
    // Declared before the window, which receives it on construction, so it is also destroyed after
    // it.
    LogList list;
    LogWindow window{list, QStringLiteral("Lumivo SE"), QStringLiteral("2.0.1")};

    QString label() const { return window.findChild<QLabel*>("lblLog")->text(); }
    QListView* view() const { return window.findChild<QListView*>("lstLog"); }
    QString selected() const { return view()->currentIndex().data().toString(); }
    void add(int from, int to) {
        for (int i = from; i <= to; ++i)
            list.append(QStringLiteral("line %1").arg(i));
    }
};

TEST_F(LogWindowTest, ShowsCountAndSelectsNewestAsLinesArriveWhileOpen) {
    EXPECT_EQ(window.windowTitle(), "Log Lumivo SE 2.0.1");
    add(1, 3);
    window.showLog();
    EXPECT_EQ(label(), "Log contains 3 Entries.");
    EXPECT_EQ(selected(), "line 3");

    add(4, 5);
    EXPECT_EQ(label(), "Log contains 5 Entries.");
    EXPECT_EQ(selected(), "line 5");
    EXPECT_EQ(view()->model()->rowCount(), 5);
}

TEST_F(LogWindowTest, HiddenWindowCatchesUpWhenShown) {
    add(1, 2);
    add(3, 7);
    window.showLog();
    EXPECT_EQ(label(), "Log contains 7 Entries.");
    EXPECT_EQ(selected(), "line 7");
}

TEST_F(LogWindowTest, KeepsAtMost9999EntriesDroppingTheOldest) {
    window.showLog();
    add(1, 10000);
    EXPECT_EQ(view()->model()->rowCount(), 9999);
    EXPECT_EQ(view()->model()->index(0, 0).data().toString(), "line 2");
    EXPECT_EQ(label(), "Log contains 9999 Entries.");
    EXPECT_EQ(selected(), "line 10000");
}

TEST_F(LogWindowTest, EveryWayOfClosingOnlyHides) {
    add(1, 4);
    // Becomes null if a closer destroys the window, which turns a deletion into a test failure.
    QPointer<LogWindow> alive(&window);
    const std::function<void()> closers[] = {
        [&] { window.close(); },
        [&] { window.findChild<QPushButton*>("cmdExit")->click(); },
        [&] { QTest::keyClick(view(), Qt::Key_Escape); },
    };
    for (const auto& close : closers) {
        window.showLog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        close();
        EXPECT_FALSE(window.isVisible());
        ASSERT_TRUE(alive);
    }
    add(5, 5);
    window.showLog();
    EXPECT_EQ(view()->model()->rowCount(), 5);
    EXPECT_EQ(label(), "Log contains 5 Entries.");
    EXPECT_EQ(selected(), "line 5");
}

TEST_F(LogWindowTest, SnapsBackToItsMinimumSizeAndKeepsTheButtonInside) {
    window.showLog();
    window.resize(50, 50);
    // Integer division gives 533 by 200 pixels, so the requested 50 by 50 is raised in both
    // directions.
    EXPECT_EQ(window.size(), QSize(8000 / 15, 3000 / 15));
    window.resize(900, 400);
    const QRect button = window.findChild<QPushButton*>("cmdExit")->geometry();
    EXPECT_TRUE(window.rect().contains(button));
    // The button sits in the right half and below the list, without overlapping it.
    EXPECT_GT(button.left(), window.width() / 2);
    EXPECT_LT(view()->geometry().bottom(), button.top());
}

} // namespace
