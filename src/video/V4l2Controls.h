#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The driver controls of a V4L2 camera (brightness, exposure, …) read from and written to its
// device node.
class V4l2Controls {
public:
    enum class Kind { Integer, Boolean, Menu };
    struct Control {
        quint32 id = 0;
        QString name;
        Kind kind = Kind::Integer;
        int minimum = 0;
        int maximum = 0;
        int step = 1;
        int value = 0;
        QList<QPair<int, QString>> menu; // value and text of each menu entry
    };

    explicit V4l2Controls(QString devicePath) : path_(std::move(devicePath)) {}

    // The controls the driver offers, with their current values; empty when the node cannot be
    // opened.
    QList<Control> list() const;
    bool set(quint32 id, int value) const;

private:
    QString path_;
};
