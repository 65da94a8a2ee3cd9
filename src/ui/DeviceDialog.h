#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// The modal device choice: the sorted device list, OK and the count label.
class DeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeviceDialog(QWidget* parent = nullptr);

    // Fills the list (already in its order) and selects `selected`.
    void setDevices(const QStringList& names, int selected);
    int selectedIndex() const;

    // Shows the dialog modally; true when left with OK or a double-click, false when closed.
    // In automation mode prints its state and is left with OK at once.
    bool choose();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc does not leave the choice: only OK and the close request do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateLabel();

    QListWidget* devices_ = nullptr;
    QLabel* countLabel_ = nullptr;
};
