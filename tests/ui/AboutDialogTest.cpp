/*
 * Opens the About dialog and checks its texts, the colour of its link and what a click does. The
 * dialog deletes itself after closing, so the tests hold it through a QPointer and wait for that
 * to become null. Mouse moves are sent as made-up events, which keeps the result independent of
 * the real cursor. For the click test a handler takes over file links, so no browser starts.
 */
#include "ui/AboutDialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The program's own page: the help page installed with it.
const QUrl kHelpPage = QUrl::fromLocalFile(QStringLiteral(LUMIVO_HELP_PAGE));

// Takes the place of the browser for local files while a test runs.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is called by the slot's name, so the string must match openUrl. It is taken out
    // again in the destructor, because the registration would otherwise outlive this object.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "openUrl"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl& url) { opened.append(url); }
};

QPointer<AboutDialog> openAbout() {
    return AboutDialog::open(QStringLiteral("Lumivo SE"), QStringLiteral("2.0.1"), kHelpPage);
}

void moveOver(QWidget* w) {
    // The centre of the widget, halved as floating point so that odd sizes lose nothing.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Delivered before the call returns, so the colour can be checked at once.
    QCoreApplication::sendEvent(w, &move);
}

TEST(AboutDialog, ShowsTitleVersionAndLinkOnTopWithoutBlocking) {
    QPointer<AboutDialog> d = openAbout();
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(d->windowTitle(), "About Lumivo SE 2.0.1");
    const QString text = d->findChild<QLabel*>("lblTitle")->text();
    EXPECT_TRUE(text.startsWith("Lumivo SE Version 2.0.1")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("This Program is Freeware")) << text.toStdString();
    auto* link = d->findChild<QLabel*>("lblMyURL");
    // The link shows the bare file name; the whole address is in the tool tip.
    EXPECT_EQ(link->text(), "lumivohelp.html");
    EXPECT_EQ(link->toolTip(), kHelpPage.toString());
    EXPECT_TRUE(QFileInfo::exists(kHelpPage.toLocalFile())) << "the link leads to a real page";
    EXPECT_TRUE(link->font().underline());
    // The link's text fits inside the frame that holds it.
    EXPECT_LE(link->geometry().right(), d->findChild<QFrame*>("Frame1")->width());
    d->close();
    // Deletion comes after close has returned, so the check is repeated while events are
    // processed.
    QTRY_VERIFY(d.isNull());
}

TEST(AboutDialog, SeveralOpenAtOnceEachClosedByItsOwnOk) {
    QPointer<AboutDialog> first = openAbout();
    QPointer<AboutDialog> second = openAbout();
    // A second call makes a new dialog instead of raising the first.
    ASSERT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    first->findChild<QPushButton*>("cmdOK")->click();
    QTRY_VERIFY(first.isNull());
    // Closing one dialog must leave the other untouched.
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    second->findChild<QPushButton*>("cmdOK")->click();
    QTRY_VERIFY(second.isNull());
}

TEST(AboutDialog, LinkColourFollowsTheMouseAndKeepsHoverWhenLeavingTheDialog) {
    QPointer<AboutDialog> d = openAbout();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    auto* link = d->findChild<QLabel*>("lblMyURL");
    auto* frame = d->findChild<QFrame*>("Frame1");
    EXPECT_EQ(d->currentLinkColor(), QColor(0, 0, 250));

    moveOver(link);
    EXPECT_EQ(d->currentLinkColor(), QColor(250, 0, 0));
    // A move over the frame around the link brings the blue back.
    moveOver(frame);
    EXPECT_EQ(d->currentLinkColor(), QColor(0, 0, 250));
    moveOver(link);
    // Leave events for the link and the dialog do not reset the colour. It stays red until the
    // mouse moves over another part of the dialog.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    QCoreApplication::sendEvent(d.data(), &leave);
    EXPECT_EQ(d->currentLinkColor(), QColor(250, 0, 0));
    moveOver(d.data());
    EXPECT_EQ(d->currentLinkColor(), QColor(0, 0, 250));
    d->close();
    QTRY_VERIFY(d.isNull());
}

TEST(AboutDialog, ClickOnTheLinkOpensTheHomePage) {
    // Declared before the dialog is opened, so the handler is in place for both clicks.
    UrlCatcher catcher;
    QPointer<AboutDialog> d = openAbout();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // The title is no link, so a click on it must open nothing.
    QTest::mouseClick(d->findChild<QLabel*>("lblTitle"), Qt::LeftButton);
    EXPECT_TRUE(catcher.opened.isEmpty());
    QTest::mouseClick(d->findChild<QLabel*>("lblMyURL"), Qt::LeftButton);
    EXPECT_EQ(catcher.opened, QList<QUrl>{kHelpPage});
    d->close();
    QTRY_VERIFY(d.isNull());
}

} // namespace

#include "AboutDialogTest.moc"
