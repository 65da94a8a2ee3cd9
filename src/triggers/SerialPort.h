#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// What the serial trigger needs of a serial port: a COM number, line settings, RTS/CTS
// handshaking, the received characters, a way to answer and the CTS line. Settings are taken
// when the port opens.
class SerialPort : public QObject {
    Q_OBJECT
public:
    enum class Handshaking { None, RtsCts };

    struct LineSettings {
        qint32 speed = 9600;
        QString parity = QStringLiteral("N"); // N, E, O, M or S
        int dataBits = 8;
        int stopBits = 1;
    };

    using QObject::QObject;

    virtual void setPortNumber(int portNumber) = 0;
    virtual void setLineSettings(const LineSettings& settings) = 0;
    virtual void setHandshaking(Handshaking handshaking) = 0;

    // Opens the port; throws Failure with the system's description when it cannot. A setting
    // the device refuses leaves the port open: its description is in the returned list.
    virtual QStringList open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Drops every character received and not yet read.
    virtual void clearInput() = 0;
    virtual QByteArray readAll() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // True while CTS is high; false when the port is closed or the line cannot be read.
    virtual bool ctsHolding() = 0;

signals:
    // One batch of characters is waiting to be read.
    void charactersReceived();
    void ctsChanged();
    // The open port has gone (device unplugged, far end closed); it is closed already.
    void lost(const QString& description);
};
