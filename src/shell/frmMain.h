#pragma once

#include <QMainWindow>

class PreviewBox;
class QLabel;
class QPushButton;
class QStatusBar;

// The main window: the preview box, the message strip, the status line, the buttons and the
// status bar. It holds no logic: Application wires its controls and reacts to its signals.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    PreviewBox* picPreview0 = nullptr; // "picPreview(0)"
    QLabel* picMessage = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* cmdExit = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QList<QLabel*> statusPanels; // panels 1-5

    // Window frame without a close button; a close request from the window manager still
    // arrives and is handed on as exitRequested.
    void RemoveCloseCommand();
    void setKeepInForeground(bool on);

    // Places the controls for the current client size (lengths in twips).
    void layOut(bool minimalView);

    // Lets the next close go through (the Exit path has run).
    void allowClose() { allowClose_ = true; }

signals:
    void exitRequested();
    // The device actions (Ctrl+D, Ctrl+S, Ctrl+R).
    void displayRequested();
    void sourceRequested();
    void driverInfoRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool minimalView_ = false;
    bool allowClose_ = false;
};
