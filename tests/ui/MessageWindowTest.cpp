/*
 * Exercises a message window that, unlike the log window, destroys itself when closed. Each test
 * opens one through openWindow, adds lines or resizes it, closes it and waits for the pointer to
 * become null. Together they check the title and topmost flag, the selection following the newest
 * line, the ways of closing, and the minimum size.
 */
#include "ui/MessageWindow.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Nobody owns the new window. The QPointer only observes it and turns null once the window has
// deleted itself.
QPointer<MessageWindow> openWindow() {
    auto* w = new MessageWindow(QStringLiteral("Lumivo SE"), QStringLiteral("2.0.1"));
    w->showMessages();
    return w;
}

TEST(MessageWindow, TopmostListThatKeepsTheNewestLineSelected) {
    QPointer<MessageWindow> w = openWindow();
    EXPECT_EQ(w->windowTitle(), "Message Lumivo SE 2.0.1");
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    w->addLine("first");
    w->addLine("second");
    auto* list = w->findChild<QListWidget*>("lstMsg");
    EXPECT_EQ(list->currentItem()->text(), "second");
    // Clearing takes the selected row away, so the next line must be selected again from an empty
    // list.
    w->clearLines();
    w->addLine("again");
    EXPECT_EQ(w->lines(), QStringList{"again"});
    EXPECT_EQ(list->currentItem()->text(), "again");
    w->close();
    // Keeps the event loop running while it waits, which a deletion deferred to that loop needs.
    QTRY_VERIFY(w.isNull());
}

TEST(MessageWindow, IsDestroyedByOkEnterEscAndItsCloseBox) {
    const std::function<void(MessageWindow*)> closers[] = {
        [](MessageWindow* w) { w->findChild<QPushButton*>("cmdExit")->click(); },
        [](MessageWindow* w) {
            // The key goes to the list, not to the button, so the window must react to Return
            // while the list has it.
            QTest::keyClick(w->findChild<QListWidget*>("lstMsg"), Qt::Key_Return);
        },
        [](MessageWindow* w) {
            QTest::keyClick(w->findChild<QListWidget*>("lstMsg"), Qt::Key_Escape);
        },
        [](MessageWindow* w) { w->close(); },
    };
    for (const auto& close : closers) {
        QPointer<MessageWindow> w = openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        w->addLine("line");
        close(w);
        QTRY_VERIFY(w.isNull());
    }
}

TEST(MessageWindow, SnapsBackToItsMinimumSize) {
    QPointer<MessageWindow> w = openWindow();
    w->resize(10, 10);
    // 8000 / 15 and 3000 / 15 are integer divisions: 533 by 200.
    EXPECT_EQ(w->size(), QSize(8000 / 15, 3000 / 15));
    w->close();
    QTRY_VERIFY(w.isNull());
}

} // namespace
