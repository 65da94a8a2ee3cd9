#include "DeviceDialog.h"

#include "support/Twips.h"
#include "ui/MessageBox.h"
#include "video/DeviceSelection.h"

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
    devices_->setGeometry(Twips::rect(60, 120, 5175, 4740));
    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("cmdOK"));
    okButton->setDefault(true);
    okButton->setGeometry(Twips::rect(4260, 4920, 975, 315));
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("lblMsg"));
    countLabel_->setGeometry(Twips::rect(90, 4950, 4125, 315));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(devices_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void DeviceDialog::setDevices(const QStringList& names, int selected) {
    devices_->clear();
    devices_->addItems(names);
    if (selected >= 0)
        devices_->setCurrentRow(selected);
    updateLabel();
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
    p.setColor(QPalette::WindowText,
               count == 0 ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    countLabel_->setPalette(p);
}

void DeviceDialog::keyPressEvent(QKeyEvent* event) {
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
    if (MessageBox::automation()) {
        updateLabel();
        QString state = countLabel_->text();
        for (int i = 0; i < devices_->count(); ++i)
            state += (i == selectedIndex() ? QStringLiteral("\n> ") : QStringLiteral("\n  ")) +
                     devices_->item(i)->text();
        MessageBox::printAutomationLine(windowTitle(), state);
        return true;
    }
    return exec() == QDialog::Accepted;
}
