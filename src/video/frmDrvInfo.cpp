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
    lstDrvInfo->setGeometry(Twips::toPixels(60), Twips::toPixels(60), Twips::toPixels(4488),
                            Twips::toPixels(2790));
    QPalette p = lstDrvInfo->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    lstDrvInfo->setPalette(p);
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips::toPixels(3780), Twips::toPixels(3024), Twips::toPixels(792),
                       Twips::toPixels(276));
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}
