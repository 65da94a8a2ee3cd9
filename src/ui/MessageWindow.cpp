/*
 * Collects report lines in a list and shows them in a tool window with one OK button. The list
 * widget is the only store: addLine() and clearLines() change it, and lines() reads the texts back
 * from it. No layout object is used; resizeEvent() places both children, computing in twips.
 */
#include "MessageWindow.h"

#include "support/Twips.h"

#include <QListWidget>
#include <QPushButton>
#include <QShortcut>

MessageWindow::MessageWindow(const QString& programTitle, const QString& versionText,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      lstMsg_(new QListWidget(this)), cmdExit_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("frmMsg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Message ") + programTitle + QLatin1Char(' ') + versionText);

    lstMsg_->setObjectName(QStringLiteral("lstMsg"));
    lstMsg_->setUniformItemSizes(true);
    cmdExit_->setObjectName(QStringLiteral("cmdExit"));
    cmdExit_->setDefault(true);
    connect(cmdExit_, &QPushButton::clicked, this, &QWidget::close);
    // A default button reacts to the Enter key only inside a QDialog, and this is a plain QWidget,
    // so the keys are bound here. Return and the keypad's Enter are separate key codes.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    setMinimumSize(Twips::toPixels(8000), Twips::toPixels(3000));
    resize(Twips::toPixels(8130), Twips::toPixels(5415));
}

QStringList MessageWindow::lines() const {
    QStringList result;
    for (int i = 0; i < lstMsg_->count(); ++i)
        result.append(lstMsg_->item(i)->text());
    return result;
}

void MessageWindow::clearLines() {
    lstMsg_->clear();
}

void MessageWindow::addLine(const QString& line) {
    lstMsg_->addItem(line);
    lstMsg_->setCurrentRow(lstMsg_->count() - 1);
}

void MessageWindow::showMessages() {
    // show() changes nothing when the window is already visible, hence the two calls that follow.
    show();
    raise();
    activateWindow();
}

void MessageWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = Twips::fromPixels(width());
    const int h = Twips::fromPixels(height());
    // At 8130 by 5415 twips the list ends at 4955 and the button starts at 4965, a gap of 10. The
    // minimum height of 3000 keeps the list height positive.
    lstMsg_->setGeometry(Twips::rect(40, 40, w - 80, h - 500));
    cmdExit_->setGeometry(Twips::rect(w - 920, h - 450, 852, 312));
}
