/*
 * Builds a fixed-size dialog with a list that nothing fills here and a button that accepts; the
 * controls are placed by hand in twips, so there is no layout to adapt them.
 */
#include "DriverInfoDialog.h"

#include "support/Twips.h"

#include <QListWidget>
#include <QPushButton>

DriverInfoDialog::DriverInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDrvInfo"));
    setWindowTitle(QStringLiteral("Driver Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(4620), Twips::toPixels(3345));
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("lstDrvInfo"));
    list->setGeometry(Twips::rect(60, 60, 4488, 2790));
    QPalette p = list->palette();
    // The list takes the button colour as its background, so it looks like part of the dialog and
    // not like an input field.
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    list->setPalette(p);
    auto* okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("cmdOK"));
    okButton->setGeometry(Twips::rect(3780, 3024, 792, 276));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}
