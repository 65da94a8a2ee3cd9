#pragma once

#include "triggers/SerialPort.h"

#include <QSerialPort>
#include <QTimer>

// The machine's serial port behind SerialPort. "COM" + n is the device `<data dir>/com<n>`
// when that entry exists (a link to /dev/ttyUSB0, a pty, ...), else /dev/ttyS<n-1>.
class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    // How often CTS is read while RTS/CTS handshaking is on: a 100 ms pulse is never missed,
    // and an ioctl every 20 ms is all an idle line costs.
    static constexpr int ctsPollMs = 20;

    explicit QtSerialPort(QString dataDirectory, QObject* parent = nullptr);

    static QString devicePath(const QString& dataDirectory, int portNumber);

    void setPortNumber(int portNumber) override { portNumber_ = portNumber; }
    void setLineSettings(const LineSettings& settings) override { line_ = settings; }
    void setHandshaking(Handshaking handshaking) override { handshaking_ = handshaking; }

    QStringList open() override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }

    void clearInput() override;
    QByteArray readAll() override { return port_.readAll(); }
    void write(const QByteArray& bytes) override;
    bool ctsHolding() override;

private:
    QStringList applySettings();
    void pollCts();
    void onError(QSerialPort::SerialPortError error);

    QString dataDirectory_;
    int portNumber_ = 1;
    LineSettings line_;
    Handshaking handshaking_ = Handshaking::None;
    QSerialPort port_;
    QTimer ctsPoll_;
    bool lastCts_ = false;
    bool opening_ = false;
    bool lossPending_ = false;
};
