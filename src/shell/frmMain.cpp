#include "frmMain.h"

#include "PreviewBox.h"
#include "support/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

namespace {

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width),
                   Twips::toPixels(height));
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    auto* central = new QWidget(this);
    setCentralWidget(central);

    picPreview0 = new PreviewBox(central);
    picPreview0->setObjectName(QStringLiteral("picPreview(0)"));
    place(picPreview0, 20, 20, 4944, 3516);

    picMessage = new QLabel(central);
    picMessage->setObjectName(QStringLiteral("picMessage"));
    picMessage->setAlignment(Qt::AlignCenter);
    picMessage->setAutoFillBackground(true);
    place(picMessage, 2232, 36, 3792, 228);
    picMessage->hide();

    cmdExit = new QPushButton(tr("Exit"), central);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setToolTip(tr("Exit Program"));
    place(cmdExit, 5040, 3528, 972, 312);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::exitRequested);

    lblMsg = new QLabel(central);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    place(lblMsg, 36, 3996, 5988, 228);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 1; i <= 5; ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(panel, i == 3 ? 1 : 0);
        statusPanels.append(panel);
    }
    setStatusBar(StatusBar1);

    const std::pair<QKeySequence, void (frmMain::*)()> shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_D), &frmMain::displayRequested},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &frmMain::sourceRequested},
        {QKeySequence(Qt::CTRL | Qt::Key_R), &frmMain::driverInfoRequested},
    };
    for (const auto& [keys, signal] : shortcuts)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, signal);

    setMinimumSize(Twips::toPixels(4500), Twips::toPixels(4000));
    resize(Twips::toPixels(6060), Twips::toPixels(4530));
}

void frmMain::RemoveCloseCommand() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   (windowFlags() & Qt::WindowStaysOnTopHint));
}

void frmMain::setKeepInForeground(bool on) {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show();
}

void frmMain::layOut(bool minimalView) {
    minimalView_ = minimalView;
    const QWidget* central = centralWidget();
    const int h = Twips::fromPixels(central->height());
    const int w = Twips::fromPixels(central->width());
    const int outerW = Twips::fromPixels(width());
    const int outerH = Twips::fromPixels(height());

    place(lblMsg, 20, h - 450, w - 20, 228);
    place(cmdExit, w - 1020, h - 740, 972, 312);
    if (minimalView) {
        place(picPreview0, 20, 20, outerW - 120, outerH - 720);
        picPreview0->raise();
    } else {
        place(picPreview0, 20, 20, outerW - 1350, outerH - 1580);
    }
    picMessage->raise();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (allowClose_) {
        event->accept();
        return;
    }
    event->ignore();
    emit exitRequested();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOut(minimalView_);
}
