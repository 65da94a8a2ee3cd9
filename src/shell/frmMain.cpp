#include "frmMain.h"

#include "PreviewBox.h"
#include "support/RegionalFormat.h"
#include "support/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>

namespace {

QIcon drawCameraIcon() {
    QPixmap pix(36, 36);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 60, 70));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(3, 10, 30, 20), 4, 4);
    p.drawRect(QRectF(11, 6, 10, 6));
    p.setBrush(QColor(120, 170, 230));
    p.drawEllipse(QPointF(18, 20), 7, 7);
    p.setBrush(QColor(30, 30, 40));
    p.drawEllipse(QPointF(18, 20), 3.5, 3.5);
    return QIcon(pix);
}

QIcon drawEmptyIcon() {
    QPixmap pix(36, 36);
    pix.fill(Qt::transparent);
    return QIcon(pix);
}

} // namespace

QImage& PictureBox::surface() {
    if (surface_.size() != size()) {
        QImage resized(size(), QImage::Format_RGB32);
        resized.fill(palette().color(QPalette::Window));
        surface_ = resized;
    }
    return surface_;
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, surface());
}

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent), cameraIcon_(drawCameraIcon()), emptyIcon_(drawEmptyIcon()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(cameraIcon_);
    auto* central = new QWidget(this);
    setCentralWidget(central);

    picPreview0 = new PreviewBox(central);
    picPreview0->setObjectName(QStringLiteral("picPreview(0)"));
    picPreview0->setGeometry(Twips::rect(20, 20, 4944, 3516));

    picMessage = new QLabel(central);
    picMessage->setObjectName(QStringLiteral("picMessage"));
    picMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picMessage->setAutoFillBackground(true);
    QPalette strip = picMessage->palette();
    strip.setColor(QPalette::Window, QColor(0x80, 0xFF, 0xFF)); // 00FFFF80 as BGR
    strip.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    picMessage->setPalette(strip);
    QFont stripFont = picMessage->font();
    stripFont.setPointSizeF(8.25);
    stripFont.setBold(true);
    picMessage->setFont(stripFont);
    picMessage->setGeometry(Twips::rect(2232, 36, 3792, 228));
    picMessage->hide();

    picProgbar = new PictureBox(central);
    picProgbar->setObjectName(QStringLiteral("picProgbar"));
    picProgbar->setGeometry(Twips::rect(36, 3672, 4872, 228));

    auto button = [central, this](QPushButton*& b, const char* name, const QString& caption,
                                  const QString& tip, int top) {
        b = new QPushButton(caption, central);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(Twips::rect(5040, top, 972, 312));
    };
    button(cmdStartStopTimer, "cmdStartStopTimer", tr("Stop Timer"), tr("Start / Stop Timer"),
           2808);
    button(cmdCapture, "cmdCapture", tr("Capture"), tr("Capture Picture"), 3168);
    button(cmdExit, "cmdExit", tr("Exit"), tr("Exit Program"), 3528);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::exitRequested);

    lblMsg = new QLabel(central);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(Twips::rect(36, 3996, 5988, 228));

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

    auto action = [this](QMenu* menu, QAction*& a, const char* name, const QString& text) {
        a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
    };
    mnuFile = menuBar()->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    action(mnuFile, mnuOpenImageDir, "mnuOpenImageDir", tr("&Open Image Directory"));
    action(mnuFile, mnuExit, "mnuExit", tr("&Exit"));
    mnuImage = menuBar()->addMenu(tr("&Image"));
    mnuImage->setObjectName(QStringLiteral("mnuImage"));
    action(mnuImage, mnuCapture, "mnuCapture", tr("&Capture (CTRL + I)"));
    action(mnuImage, mnuDisplay, "mnuDisplay", tr("&Display.... (CTRL + D)"));
    action(mnuImage, mnuFormat, "mnuFormat", tr("&Format.... (CTRL + F)"));
    action(mnuImage, mnuSource, "mnuSource", tr("&Source.... (CTRL + S)"));
    action(mnuImage, mnuDrvInfo, "mnuDrvInfo", tr("D&river Info"));
    mnuImage->addSeparator();
    action(mnuImage, mnuPreview, "mnuPreview", tr("&Preview"));
    action(mnuImage, mnuMinimalPreview, "mnuMinimalPreview", tr("Minimal&preview (CTRL + M)"));
    action(mnuImage, mnuForeground, "mnuForeground", tr("Keep in foreground"));
    mnuPreview->setCheckable(true);
    mnuMinimalPreview->setCheckable(true);
    mnuForeground->setCheckable(true);
    mnuDrvInfo->setVisible(false);
    mnuQM = menuBar()->addMenu(tr("&?"));
    mnuQM->setObjectName(QStringLiteral("mnuQM"));
    action(mnuQM, mnuHelp, "mnuHelp", tr("&Help...."));
    connect(mnuExit, &QAction::triggered, this, &frmMain::exitRequested);

    mnBar = new QMenu(tr("TrayMenu"), this);
    mnBar->setObjectName(QStringLiteral("mnBar"));
    action(mnBar, mnBarCapture, "mnBarCapture", tr("Capture"));
    action(mnBar, mnBarMax, "mnBarMax", tr("Restore"));
    mnBar->addSeparator();
    action(mnBar, mnBarExit, "mnBarExit", tr("Exit"));
    connect(mnBarExit, &QAction::triggered, this, &frmMain::exitRequested);
    connect(mnBarMax, &QAction::triggered, this, &frmMain::restoreRequested);

    TimerFlash.setObjectName(QStringLiteral("TimerFlash"));
    TimerFlash.setInterval(200);
    connect(&TimerFlash, &QTimer::timeout, this, &frmMain::flashTick);

    qApp->installEventFilter(this);
    setMinimumSize(Twips::toPixels(4500), Twips::toPixels(4000));
    resize(Twips::toPixels(6060), Twips::toPixels(4530));
}

frmMain::~frmMain() {
    qApp->removeEventFilter(this);
    hideTray();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !keyPressed)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return keyPressed(key->key(), key->modifiers());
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

    picProgbar->setGeometry(Twips::rect(36, h - 680, 4872, 228));
    lblMsg->setGeometry(Twips::rect(20, h - 450, w - 20, 228));
    cmdExit->setGeometry(Twips::rect(w - 1020, h - 740, 972, 312));
    cmdCapture->setGeometry(Twips::rect(w - 1020, h - 740 - 312 - 40, 972, 312));
    cmdStartStopTimer->setGeometry(Twips::rect(w - 1020, h - 740 - 2 * (312 + 40), 972, 312));
    const int boxW = minimalView ? outerW - 120 : outerW - 1350;
    const int boxH = minimalView ? outerH - 720 : outerH - 1580;
    picPreview0->setGeometry(Twips::rect(20, 20, boxW, boxH));
    picProgbar->setGeometry(picPreview0->x(), picProgbar->y(), picPreview0->width(),
                            picProgbar->height());
    if (minimalView)
        picPreview0->raise();
    else
        picPreview0->lower();
    picMessage->raise();
    statusPanels[2]->setText(
        QStringLiteral("Preview: %1x%2 (%3)")
            .arg(picPreview0->width())
            .arg(picPreview0->height())
            .arg(RegionalFormat::system().ratio(double(picPreview0->width()) /
                                                std::max(1, picPreview0->height()))));
}

void frmMain::ShowPicMessage(const QString& text) {
    picMessage->clear();
    picMessage->show();
    const int top = Twips::fromPixels(picPreview0->contentsRect().height()) -
                    Twips::fromPixels(picPreview0->y()) - 300;
    picMessage->setGeometry(picPreview0->x(), Twips::toPixels(top), picPreview0->width(),
                            Twips::toPixels(228));
    picMessage->setText(text);
    picMessage->raise();
}

void frmMain::setFlashing(bool on) {
    if (on) {
        TimerFlash.start();
        return;
    }
    TimerFlash.stop();
    showingCamera_ = true;
    setWindowIcon(cameraIcon_);
    if (tray_)
        tray_->setIcon(cameraIcon_);
}

void frmMain::flashTick() {
    showingCamera_ = !showingCamera_;
    const QIcon& icon = showingCamera_ ? cameraIcon_ : emptyIcon_;
    setWindowIcon(icon);
    if (tray_ && (windowState() & Qt::WindowMinimized))
        tray_->setIcon(icon);
}

void frmMain::showTray() {
    if (!tray_) {
        tray_ = new QSystemTrayIcon(cameraIcon_, this);
        tray_->setContextMenu(mnBar);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        emit restoreRequested();
                });
    }
    tray_->setToolTip(trayTipDefault);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
}

void frmMain::hideTray() {
    if (tray_)
        tray_->hide();
}

bool frmMain::trayIconShown() const {
    return tray_ && tray_->isVisible();
}

void frmMain::setTrayTip(const QString& tip) {
    if (tray_ && (windowState() & Qt::WindowMinimized))
        tray_->setToolTip(tip);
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
    if (log && !(windowState() & Qt::WindowMinimized))
        log(QStringLiteral("Windowstate: normal"));
    layOut(minimalView_);
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (windowState() & Qt::WindowMinimized) {
        if (log)
            log(QStringLiteral("Windowstate: minimized"));
        showTray();
        // Without a tray the window stays in the task bar, so it can still be restored.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    } else {
        hideTray();
    }
}

void frmMain::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* child = childAt(event->pos());
    if (!child || child == centralWidget())
        mnuImage->popup(event->globalPos());
}
