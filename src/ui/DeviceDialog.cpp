/*
 * Shows device names in a list beside the network cameras the caller lends it, and lets the user
 * pick a row, add a camera or remove one. The order of use is setDevices, then choose, then
 * selectedIndex. Add and Remove change the camera list at once and then run setDevices again with
 * the new names, so the index read afterwards counts rows of the list as the dialog left it, not
 * of the names first passed in. Cameras and local devices share one list and are told apart by
 * name alone.
 */
#include "DeviceDialog.h"

#include "lang/CaptionTable.h"
#include "support/Twips.h"
#include "ui/CaptionApplier.h"
#include "ui/MessageBox.h"
#include "ui/NetworkCameraDialog.h"
#include "video/DeviceSelection.h"
#include "video/NetworkCamera.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

DeviceDialog::DeviceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDevices"));
    setWindowTitle(QStringLiteral("Select Device"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(5310), Twips::toPixels(5325));
    devices_ = new QListWidget(this);
    devices_->setObjectName(QStringLiteral("lstDevices"));
    devices_->setGeometry(Twips::rect(60, 120, 5175, 4320));
    addButton_ = new QPushButton(QStringLiteral("Add network camera…"), this);
    addButton_->setObjectName(QStringLiteral("cmdAddNetworkCamera"));
    addButton_->setGeometry(Twips::rect(60, 4500, 3000, 315));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press this one
    // while it has the focus. Turning that off here and on Remove leaves Enter to OK.
    addButton_->setAutoDefault(false);
    removeButton_ = new QPushButton(QStringLiteral("Remove"), this);
    removeButton_->setObjectName(QStringLiteral("cmdRemoveCamera"));
    removeButton_->setGeometry(Twips::rect(3120, 4500, 2115, 315));
    removeButton_->setAutoDefault(false);
    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("cmdOK"));
    okButton->setDefault(true);
    okButton->setGeometry(Twips::rect(4260, 4920, 975, 315));
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("lblMsg"));
    countLabel_->setGeometry(Twips::rect(90, 4950, 4125, 315));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(devices_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(devices_, &QListWidget::currentRowChanged, this, &DeviceDialog::updateRemove);
    connect(addButton_, &QPushButton::clicked, this, &DeviceDialog::addNetworkCamera);
    connect(removeButton_, &QPushButton::clicked, this, &DeviceDialog::removeCamera);
}

// The camera list is borrowed and used by later clicks, so it must outlive the dialog's use of it.
// Null turns off both Add and Remove. A negative `selected` leaves the row unset.
void DeviceDialog::setDevices(const QStringList& names, int selected, NetworkCameraList* cameras) {
    cameras_ = cameras;
    devices_->clear();
    devices_->addItems(names);
    if (selected >= 0)
        devices_->setCurrentRow(selected);
    addButton_->setEnabled(cameras_ != nullptr);
    updateLabel();
    // Called directly because without a selected row there is no row change to trigger it, and the
    // button would keep the state of the previous list.
    updateRemove();
}

QStringList DeviceDialog::names() const {
    QStringList out;
    for (int i = 0; i < devices_->count(); ++i)
        out << devices_->item(i)->text();
    return out;
}

// Only a row whose text is the name of a network camera can be removed; local devices leave the
// button off.
void DeviceDialog::updateRemove() {
    const QListWidgetItem* item = devices_->currentItem();
    removeButton_->setEnabled(cameras_ && item && cameras_->contains(item->text()));
}

void DeviceDialog::addNetworkCamera() {
    if (!cameras_)
        return;
    // The shown names less the camera names are the local devices: "A, B, Cam" with the camera
    // "Cam" gives "A, B". The check inside the dialog and the final add both get this list.
    QStringList local = names();
    for (const NetworkCamera& c : cameras_->cameras())
        local.removeAll(c.name);
    NetworkCameraDialog dialog(
        [this, local](const NetworkCamera& c) { return cameras_->refusal(c, local); }, this);
    // The camera dialog is built anew for each call, so its captions are applied each time. A null
    // caption keeps the built title.
    if (captions_) {
        CaptionApplier::apply(*captions_, &dialog);
        if (const QString title = captions_->caption(dialog.objectName()); !title.isNull())
            dialog.setWindowTitle(title);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const NetworkCamera camera = dialog.camera();
    // A text returned by add is the reason for a refusal; it is shown and the list stays as it
    // was.
    const QString why = cameras_->add(camera, local);
    if (!why.isEmpty()) {
        MessageBox::show(this, windowTitle(), why, MessageBox::Icon::Critical);
        return;
    }
    // The new row is looked up after sorting, since the name may land anywhere in the order.
    const QStringList sorted = DeviceSelection::sorted(names() << camera.name);
    setDevices(sorted, static_cast<int>(sorted.indexOf(camera.name)), cameras_);
}

void DeviceDialog::removeCamera() {
    const QListWidgetItem* item = devices_->currentItem();
    if (!cameras_ || !item || !cameras_->remove(item->text()))
        return;
    // The item's text is still needed here; setDevices below clears the list and deletes the item
    // with it.
    QStringList rest = names();
    rest.removeAll(item->text());
    setDevices(rest, rest.isEmpty() ? -1 : 0, cameras_);
}

int DeviceDialog::selectedIndex() const {
    return devices_->currentRow();
}

void DeviceDialog::updateLabel() {
    const int count = devices_->count();
    countLabel_->setText(DeviceSelection::labelText(count));
    QFont f = countLabel_->font();
    f.setBold(count == 0);
    countLabel_->setFont(f);
    QPalette p = countLabel_->palette();
    // The normal colour comes from the dialog's palette, because the label's own may still hold
    // the red of an earlier empty list.
    p.setColor(QPalette::WindowText,
               count == 0 ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    countLabel_->setPalette(p);
}

void DeviceDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Esc into a reject, so the key ends here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DeviceDialog::showEvent(QShowEvent* event) {
    updateLabel();
    QDialog::showEvent(event);
}

bool DeviceDialog::choose() {
    if (captions_)
        CaptionApplier::apply(*captions_, this);
    if (MessageBox::automation()) {
        updateLabel();
        // With rows A and B and A selected, the printed text is the count label, then "> A", then
        // "  B".
        QString state = countLabel_->text();
        for (int i = 0; i < devices_->count(); ++i)
            state += (i == selectedIndex() ? QStringLiteral("\n> ") : QStringLiteral("\n  ")) +
                     devices_->item(i)->text();
        MessageBox::printAutomationLine(windowTitle(), state);
        return true;
    }
    return exec() == QDialog::Accepted;
}
