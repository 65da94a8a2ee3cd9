#pragma once

#include <QImage>
#include <QMainWindow>
#include <QTimer>
#include <functional>

class PreviewBox;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;

// A picture box that keeps what was drawn on its surface (persistent drawing).
class PictureBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The surface at the box's current size, its content kept while the size stays.
    QImage& surface();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surface_;
};

// The main window: preview box, message strip, buttons, status line, progress bar, status bar,
// menus, tray icon and icon blinking. It holds no logic: Application wires its controls and
// answers its key presses and requests.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    PreviewBox* picPreview0 = nullptr; // "picPreview(0)"
    QLabel* picMessage = nullptr;
    PictureBox* picProgbar = nullptr;
    QPushButton* cmdStartStopTimer = nullptr;
    QPushButton* cmdCapture = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* lblMsg = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QList<QLabel*> statusPanels; // panels 1-5
    QTimer TimerFlash;

    QMenu* mnuFile = nullptr;
    QMenu* mnuImage = nullptr;
    QMenu* mnuQM = nullptr;
    QMenu* mnBar = nullptr;
    QAction* mnuOpenImageDir = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuCapture = nullptr;
    QAction* mnuDisplay = nullptr;
    QAction* mnuFormat = nullptr;
    QAction* mnuSource = nullptr;
    QAction* mnuDrvInfo = nullptr;
    QAction* mnuPreview = nullptr;
    QAction* mnuMinimalPreview = nullptr;
    QAction* mnuForeground = nullptr;
    QAction* mnuHelp = nullptr;
    QAction* mnBarCapture = nullptr;
    QAction* mnBarMax = nullptr;
    QAction* mnBarExit = nullptr;

    // Window frame without a close button; a close request from the window manager still
    // arrives and is handed on as exitRequested.
    void RemoveCloseCommand();
    void setKeepInForeground(bool on);

    // Places the controls for the current size (lengths in twips); minimal view lays the
    // preview box over everything but the message strip.
    void layOut(bool minimalView);

    // Shows one centred line in the message strip over the lower edge of the preview box.
    void ShowPicMessage(const QString& text);

    // The camera icon, or the blinking during a capture (window and tray icon).
    void setFlashing(bool on);
    // The tray icon's tooltip (only while minimised).
    void setTrayTip(const QString& tip);
    bool trayIconShown() const;

    // Lets the next close go through (the Exit path has run).
    void allowClose() { allowClose_ = true; }

    // Sees key presses before any control does; true when the key was used.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> keyPressed;
    // Where log lines of the window go ("Windowstate: …").
    std::function<void(const QString&)> log;
    QString trayTipDefault;

signals:
    void exitRequested();
    void restoreRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void flashTick();
    void showTray();
    void hideTray();

    QIcon cameraIcon_;
    QIcon emptyIcon_;
    bool showingCamera_ = true;
    QSystemTrayIcon* tray_ = nullptr;
    bool minimalView_ = false;
    bool allowClose_ = false;
};
