#pragma once

#include "video/NetworkCamera.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// "Add network camera…": name, URL, user and password, with a Test button that shows the
// camera's first frame or why none came. OK is refused, with the reason shown, while the
// entries cannot be added.
class NetworkCameraDialog : public QDialog {
    Q_OBJECT
public:
    // `refusal`: why a camera cannot be added; empty when it can.
    NetworkCameraDialog(std::function<QString(const NetworkCamera&)> refusal,
                        QWidget* parent = nullptr);

    // The camera as entered (credentials written into the URL moved out of it).
    NetworkCamera camera() const;

    // Connects to the camera and shows its first frame or the error.
    void test();

private:
    void tryAccept();
    void showError(const QString& text);

    std::function<QString(const NetworkCamera&)> refusal_;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* frame_ = nullptr;
    QLabel* result_ = nullptr;
};
