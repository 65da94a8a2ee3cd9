/*
 * Lets the user pick one device from a list. The caller fills it with setDevices(), runs choose()
 * and, when that returns true, reads selectedIndex(), which is -1 while no row is current. The
 * count label follows the list's length through updateLabel().
 */
#include "frmDevices.h"

#include "DeviceSelection.h"
#include "support/MessageBox.h"
#include "support/Twips.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

frmDevices::frmDevices(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDevices"));
    setWindowTitle(QStringLiteral("Select Device"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(5310), Twips::toPixels(5325));
    lstDevices = new QListWidget(this);
    lstDevices->setObjectName(QStringLiteral("lstDevices"));
    lstDevices->setGeometry(Twips::rect(60, 120, 5175, 4740));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setGeometry(Twips::rect(4260, 4920, 975, 315));
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(Twips::rect(90, 4950, 4125, 315));
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // The first click of the double-click has already made the row current, so selectedIndex()
    // names the clicked device.
    connect(lstDevices, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void frmDevices::setDevices(const QStringList& names, int selected) {
    lstDevices->clear();
    lstDevices->addItems(names);
    if (selected >= 0)
        lstDevices->setCurrentRow(selected);
    updateLabel();
}

int frmDevices::selectedIndex() const {
    return lstDevices->currentRow();
}

// An empty list turns the text bold and red. The normal colour comes from the dialog's palette,
// because the label's own may still hold the red of an earlier call.
void frmDevices::updateLabel() {
    const int count = lstDevices->count();
    lblMsg->setText(DeviceSelection::labelText(count));
    QFont f = lblMsg->font();
    f.setBold(count == 0);
    lblMsg->setFont(f);
    QPalette p = lblMsg->palette();
    p.setColor(QPalette::WindowText,
               count == 0 ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    lblMsg->setPalette(p);
}

// Items may have been added or removed through the public lstDevices since setDevices(), so the
// count is taken again.
void frmDevices::showEvent(QShowEvent* event) {
    updateLabel();
    QDialog::showEvent(event);
}

bool frmDevices::choose() {
    // Automation has nobody to close a modal dialog, so the list is printed with "> " before the
    // selected row and the answer is OK.
    if (MessageBox::automation()) {
        updateLabel();
        QString state = lblMsg->text();
        for (int i = 0; i < lstDevices->count(); ++i)
            state += (i == selectedIndex() ? QStringLiteral("\n> ") : QStringLiteral("\n  ")) +
                     lstDevices->item(i)->text();
        MessageBox::printAutomationLine(windowTitle(), state);
        return true;
    }
    return exec() == QDialog::Accepted;
}
