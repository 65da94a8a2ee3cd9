/*
 * Builds a form of editors for a device and wires each to write its change straight to the driver
 * or the GStreamer element. The constructor picks the sources, and the two helpers add the rows, a
 * line of summary text for each and the count. Values are read once, while the form is built, so
 * Close has nothing to apply or undo. The summary keeps those first values and is what automation
 * mode prints.
 */
#include "DevicePropertiesDialog.h"

#include "ui/MessageBox.h"
#include "video/V4l2Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

DevicePropertiesDialog::DevicePropertiesDialog(GstElement* source, const QString& devicePath,
                                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DevicePropertiesDialog"));
    setWindowTitle(QStringLiteral("Device Properties"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    // The two sources are independent: a path adds driver controls, a source with a "pattern"
    // property adds that row, and a device may have both or neither.
    if (!devicePath.isEmpty())
        addV4l2Controls(devicePath);
    if (source && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "pattern"))
        addEnumProperty(source, "pattern", QStringLiteral("Pattern"));
    if (controls_ == 0)
        form_->addRow(new QLabel(QStringLiteral("This device has no settings to change."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void DevicePropertiesDialog::addEnumProperty(GstElement* element, const char* property,
                                             const QString& label) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    // Anything but an enum property adds no row and leaves the count alone, so the "no settings"
    // text can still appear.
    if (!spec || !G_IS_PARAM_SPEC_ENUM(spec))
        return;
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(property));
    GEnumClass* enums = G_PARAM_SPEC_ENUM(spec)->enum_class;
    gint current = 0;
    g_object_get(element, property, &current, nullptr);
    for (guint i = 0; i < enums->n_values; ++i) {
        // The value travels as item data because position and value may differ: an entry at index
        // 2 with value 5 must send 5.
        combo->addItem(QString::fromUtf8(enums->values[i].value_nick), enums->values[i].value);
        if (enums->values[i].value == current)
            combo->setCurrentIndex(static_cast<int>(i));
    }
    // The lambda below keeps a bare pointer, so the dialog holds its own reference to the element
    // until it is destroyed.
    gst_object_ref(element);
    // Connected after the current entry is set, so filling the list writes nothing back to the
    // element.
    connect(combo, &QComboBox::currentIndexChanged, this, [element, property, combo](int) {
        g_object_set(element, property, combo->currentData().toInt(), nullptr);
    });
    connect(this, &QObject::destroyed, [element] { gst_object_unref(element); });
    form_->addRow(label, combo);
    summary_ << label + QStringLiteral(": ") + combo->currentText();
    ++controls_;
}

void DevicePropertiesDialog::addV4l2Controls(const QString& devicePath) {
    // The lambdas below copy this object, which lets them write to the driver after this method
    // has returned.
    const V4l2Controls driver(devicePath);
    for (const V4l2Controls::Control& c : driver.list()) {
        QWidget* editor = nullptr;
        switch (c.kind) {
        case V4l2Controls::Kind::Integer: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            // The range must come before the value: a new slider runs from 0 to 99 and would cut a
            // value of 200 to 99. The signal is connected last, so this set-up does not reach the
            // driver.
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            slider->setValue(c.value);
            connect(slider, &QSlider::valueChanged, this,
                    [driver, id = c.id](int v) { driver.set(id, v); });
            editor = slider;
            break;
        }
        case V4l2Controls::Kind::Boolean: {
            auto* box = new QCheckBox(this);
            box->setChecked(c.value != 0);
            connect(box, &QCheckBox::toggled, this,
                    [driver, id = c.id](bool on) { driver.set(id, on ? 1 : 0); });
            editor = box;
            break;
        }
        case V4l2Controls::Kind::Menu: {
            auto* combo = new QComboBox(this);
            for (const auto& [value, text] : c.menu) {
                combo->addItem(text, value);
                // The entry just added is the last one, hence count - 1. A value that matches no
                // entry leaves the first one showing.
                if (value == c.value)
                    combo->setCurrentIndex(combo->count() - 1);
            }
            connect(combo, &QComboBox::currentIndexChanged, this, [driver, id = c.id, combo](int) {
                driver.set(id, combo->currentData().toInt());
            });
            editor = combo;
            break;
        }
        }
        form_->addRow(c.name, editor);
        // The raw number is recorded for every kind, so a checked box gives 1 and a menu its value
        // instead of its text.
        summary_ << c.name + QStringLiteral(": ") + QString::number(c.value);
        ++controls_;
    }
}

void DevicePropertiesDialog::ShowDialog() {
    if (MessageBox::automation()) {
        MessageBox::printAutomationLine(windowTitle(), summary_.join(u'\n'));
        return;
    }
    exec();
}
