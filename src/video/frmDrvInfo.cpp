/*
 * Builds a fixed-size dialog whose list gets no entries here and whose Ok button closes it as
 * accepted.
 */
#include "frmDrvInfo.h"

#include "support/Twips.h"

#include <QListWidget>
#include <QPushButton>

frmDrvInfo::frmDrvInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDrvInfo"));
    setWindowTitle(QStringLiteral("Driver Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(4620), Twips::toPixels(3345));
    lstDrvInfo = new QListWidget(this);
    lstDrvInfo->setObjectName(QStringLiteral("lstDrvInfo"));
    lstDrvInfo->setGeometry(Twips::rect(60, 60, 4488, 2790));
    QPalette p = lstDrvInfo->palette();
    // A list paints its background in the Base colour; with the dialog's button colour it looks
    // like a panel and not like an input field.
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    lstDrvInfo->setPalette(p);
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips::rect(3780, 3024, 792, 276));
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}
