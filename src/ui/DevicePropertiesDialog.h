#pragma once

#include <QDialog>
#include <gst/gst.h>

class QFormLayout;

// The device's own settings: for a V4L2 camera its driver controls (sliders, check boxes and
// lists by type), for a test camera its pattern. Changes apply at once.
class DevicePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    // `source` is the device's element in the running graph; `devicePath` its V4L2 node, if any.
    DevicePropertiesDialog(GstElement* source, const QString& devicePath,
                           QWidget* parent = nullptr);

    // Shows the dialog modally; in automation mode prints the controls and returns at once.
    void ShowDialog();

    // Number of controls shown.
    int controlCount() const { return controls_; }

private:
    void addEnumProperty(GstElement* element, const char* property, const QString& label);
    void addV4l2Controls(const QString& devicePath);

    QFormLayout* form_ = nullptr;
    QStringList summary_;
    int controls_ = 0;
};
