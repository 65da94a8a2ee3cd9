#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// The modal device choice: the sorted device list, OK and the count label.
class frmDevices : public QDialog {
    Q_OBJECT
public:
    explicit frmDevices(QWidget* parent = nullptr);

    // Fills the list (already in its order) and selects `selected`.
    void setDevices(const QStringList& names, int selected);
    int selectedIndex() const;

    // Shows the dialog modally; true when left with OK or a double-click, false when closed.
    // In automation mode prints its state and is left with OK at once.
    bool choose();

    QListWidget* lstDevices = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* lblMsg = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLabel();
};
