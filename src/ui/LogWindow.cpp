/*
 * Shows a log model in a list view and keeps the newest entry selected and the count up to date.
 * Changes in the model arrive through its signals and lead to refresh while the window is visible;
 * showing the window runs refresh again to make up for what was missed. The controls have no
 * layout and are placed in resizeEvent.
 */
#include "LogWindow.h"

#include "log/LogList.h"
#include "support/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShortcut>

namespace {
constexpr int minimumWidthTwips = 8000;
constexpr int minimumHeightTwips = 3000;
} // namespace

// The window keeps a reference to the list and uses it as the view's model, so the list must
// outlive the window.
LogWindow::LogWindow(LogList& list, const QString& programTitle, const QString& versionText,
                     QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      list_(list), lstLog_(new QListView(this)), lblLog_(new QLabel(this)),
      cmdExit_(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Log ") + programTitle + QLatin1Char(' ') + versionText);

    lstLog_->setObjectName(QStringLiteral("lstLog"));
    lstLog_->setModel(&list_);
    // Equal row heights let the view place a new row without measuring the others, so a
    // long log stays cheap to append to while the window is open.
    lstLog_->setUniformItemSizes(true);
    lstLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstLog_->setSelectionMode(QAbstractItemView::SingleSelection);

    lblLog_->setObjectName(QStringLiteral("lblLog"));
    cmdExit_->setObjectName(QStringLiteral("cmdExit"));
    connect(cmdExit_, &QPushButton::clicked, this, &QWidget::hide);
    // A plain QWidget does nothing on Esc, unlike a QDialog, so the key needs its own shortcut.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::hide);

    connect(&list_, &QAbstractItemModel::rowsInserted, this, &LogWindow::listChanged);
    connect(&list_, &QAbstractItemModel::rowsRemoved, this, &LogWindow::listChanged);
    connect(&list_, &QAbstractItemModel::modelReset, this, &LogWindow::listChanged);

    setMinimumSize(Twips::toPixels(minimumWidthTwips), Twips::toPixels(minimumHeightTwips));
    resize(Twips::toPixels(9240), Twips::toPixels(3510));
    refresh();
}

QString LogWindow::countText(int count) {
    return QStringLiteral("Log contains %1 Entries.").arg(count);
}

void LogWindow::showLog() {
    show();
    raise();
    activateWindow();
}

void LogWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event stops Qt from closing the window; hiding it keeps it ready for the
    // next showLog.
    event->ignore();
    hide();
}

void LogWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = Twips::fromPixels(width());
    const int h = Twips::fromPixels(height());
    // Distances are in twips from the right and bottom edges. At 9240 by 3510 the list is 9160 by
    // 3030, and the button starts at 8320, 3110, below the list's end at 3070.
    lstLog_->setGeometry(Twips::rect(40, 40, w - 80, h - 480));
    cmdExit_->setGeometry(Twips::rect(w - 920, h - 400, 852, 312));
    lblLog_->move(Twips::toPixels(40), Twips::toPixels(h - 350));
}

void LogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void LogWindow::listChanged() {
    // A hidden window catches up when it is shown; logging never waits for it.
    if (isVisible())
        refresh();
}

void LogWindow::refresh() {
    const int count = list_.rowCount();
    lblLog_->setText(countText(count));
    // The label is in no layout, so it must be resized by hand or a longer count would be cut off.
    lblLog_->adjustSize();
    // An empty list has no row to select. Otherwise the last row is count - 1, and selecting it
    // replaces the row the user had selected.
    if (count > 0) {
        const QModelIndex last = list_.index(count - 1);
        lstLog_->setCurrentIndex(last);
        lstLog_->scrollTo(last);
    }
}
