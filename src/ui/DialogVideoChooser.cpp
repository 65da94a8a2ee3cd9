/*
 * Answers the video code's questions by running modal dialogs under one parent window. The device
 * dialog is created on the first request and refilled for each later one, while the others live on
 * the stack for a single call. A closed device dialog gives no value, but a cancelled format
 * dialog gives back the format passed in.
 */
#include "DialogVideoChooser.h"

#include "DeviceDialog.h"
#include "DevicePropertiesDialog.h"
#include "DriverInfoDialog.h"
#include "FormatDialog.h"
#include "MessageBox.h"

#include <QApplication>

DialogVideoChooser::DialogVideoChooser(QWidget* parent, QString title)
    : parent_(parent), title_(std::move(title)) {}

DialogVideoChooser::~DialogVideoChooser() {
    // The QPointer turns null if the parent window has already deleted the dialog, so it is not
    // deleted twice.
    delete deviceDialog_;
}

std::optional<int> DialogVideoChooser::chooseDevice(const QStringList& names, int selected,
                                                    NetworkCameraList& cameras) {
    if (!deviceDialog_)
        deviceDialog_ = new DeviceDialog(parent_);
    // setCaptions only stores the pointer here, so it is handed on before every choice.
    deviceDialog_->setCaptions(captions_);
    deviceDialog_->setDevices(names, selected, &cameras);
    if (!deviceDialog_->choose())
        return std::nullopt;
    return deviceDialog_->selectedIndex();
}

std::optional<VideoFormat>
DialogVideoChooser::chooseFormat(const FormatList& offered,
                                 const std::optional<VideoFormat>& current) {
    FormatDialog dialog(offered, current, parent_);
    return dialog.ShowDialog();
}

void DialogVideoChooser::showDeviceProperties(GstElement* source, const QString& devicePath) {
    DevicePropertiesDialog dialog(source, devicePath, parent_);
    dialog.ShowDialog();
}

void DialogVideoChooser::showDriverInfo() {
    DriverInfoDialog dialog(parent_);
    if (MessageBox::automation()) {
        MessageBox::printAutomationLine(dialog.windowTitle(), QString());
        return;
    }
    dialog.exec();
}

void DialogVideoChooser::showFailure(const QString& text) {
    QApplication::beep();
    MessageBox::show(parent_, title_, text, MessageBox::Icon::Critical);
}

DeviceDialog* DialogVideoChooser::deviceDialog() const {
    return deviceDialog_;
}
