#pragma once

#include <QDialog>

class CaptionTable;
class NetworkCameraList;
class QLabel;
class QListWidget;
class QPushButton;

// The modal device choice: the sorted device list, OK, the count label, and the buttons that
// add a network camera to the list and remove one from it.
class DeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeviceDialog(QWidget* parent = nullptr);

    // Fills the list (already in its order) and selects `selected`; `cameras` are the network
    // cameras among them, which Add and Remove change.
    void setDevices(const QStringList& names, int selected, NetworkCameraList* cameras = nullptr);
    int selectedIndex() const;
    // The captions the dialog and its network camera dialog are shown with (null: as built).
    void setCaptions(const CaptionTable* captions) { captions_ = captions; }

    // "Add network camera…": the camera dialog, then the new camera in the list, selected.
    void addNetworkCamera();
    // Removes the selected network camera from the list and the settings.
    void removeCamera();

    // Shows the dialog modally; true when left with OK or a double-click, false when closed.
    // In automation mode prints its state and is left with OK at once.
    bool choose();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc does not leave the choice: only OK and the close request do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateLabel();
    void updateRemove();
    QStringList names() const;

    QListWidget* devices_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    NetworkCameraList* cameras_ = nullptr;
    const CaptionTable* captions_ = nullptr;
};
