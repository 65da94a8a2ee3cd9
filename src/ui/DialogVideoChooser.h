#pragma once

#include "video/VideoChooser.h"

#include <QPointer>
#include <QString>

class CaptionTable;
class DeviceDialog;
class QWidget;

// The video choices answered by the program's dialogs. The device dialog is made once and
// kept, so it reopens as it was left.
class DialogVideoChooser : public VideoChooser {
public:
    // `parent`: the window the dialogs belong to; `title`: the caption of error boxes.
    DialogVideoChooser(QWidget* parent, QString title);
    ~DialogVideoChooser() override;

    std::optional<int> chooseDevice(const QStringList& names, int selected,
                                    NetworkCameraList& cameras) override;
    std::optional<VideoFormat> chooseFormat(const FormatList& offered,
                                            const std::optional<VideoFormat>& current) override;
    void showDeviceProperties(GstElement* source, const QString& devicePath) override;
    void showDriverInfo() override;
    void showFailure(const QString& text) override;

    // The captions of the device dialog (null: as built).
    void setCaptions(const CaptionTable* captions) { captions_ = captions; }
    // The device dialog once it has been shown, else nullptr.
    DeviceDialog* deviceDialog() const;

private:
    QPointer<QWidget> parent_;
    QString title_;
    QPointer<DeviceDialog> deviceDialog_;
    const CaptionTable* captions_ = nullptr;
};
