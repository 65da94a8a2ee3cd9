#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

// The driver information dialog: an empty list and "Ok".
class frmDrvInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmDrvInfo(QWidget* parent = nullptr);
    QListWidget* lstDrvInfo = nullptr;
    QPushButton* cmdOK = nullptr;
};
