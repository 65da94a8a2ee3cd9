#pragma once

#include <QDialog>

// The driver information dialog: an empty list and "Ok".
class DriverInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit DriverInfoDialog(QWidget* parent = nullptr);
};
