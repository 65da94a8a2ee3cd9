/*
 * Stands in for a serial port in tests: it keeps the settings and written bytes for inspection and
 * lets a test feed input, move the CTS line or make opening and closing fail. With direct
 * connections the signals run the receiver's slots before receive or setCts returns, so a test can
 * check the result on its next line.
 */
#pragma once

#include "support/Failure.h"
#include "triggers/SerialPort.h"

// A serial port whose CTS line and input the test drives, and which keeps what was set and
// written.
class SerialPortFake : public SerialPort {
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    void setPortNumber(int portNumber) override { portNumber_ = portNumber; }
    void setLineSettings(const LineSettings& settings) override { line_ = settings; }
    void setHandshaking(Handshaking handshaking) override { handshaking_ = handshaking; }

    QStringList open() override {
        // Counted before the failure is thrown, so failed attempts are included.
        ++opens_;
        if (!openFailure_.isEmpty())
            throw Failure(openFailure_);
        open_ = true;
        // Refused values are merely reported; the port is open all the same.
        return refused_;
    }
    void close() override {
        if (!closeRefused_)
            open_ = false;
    }
    bool isOpen() const override { return open_; }
    void clearInput() override {
        ++clears_;
        input_.clear();
    }
    QByteArray readAll() override {
        ++reads_;
        // Hands over the pending bytes and leaves the buffer empty, so no byte is read twice.
        return std::exchange(input_, {});
    }
    void write(const QByteArray& bytes) override { written_ += bytes; }
    // A closed port reads as low, whatever level the test has set.
    bool ctsHolding() override { return open_ && cts_; }

    // One receive event.
    void receive(const QByteArray& bytes) {
        // Added before the signal, so a slot can read the bytes at once. Input nobody reads stays
        // and is joined by the next.
        input_ += bytes;
        emit charactersReceived();
    }
    void setCts(bool high) {
        // Setting the same level again is no change and emits nothing.
        if (high == cts_)
            return;
        cts_ = high;
        emit ctsChanged();
    }
    void failOpenWith(const QString& description) { openFailure_ = description; }
    void refuseClose() { closeRefused_ = true; }
    void refuseSettings(const QStringList& refused) { refused_ = refused; }

    int portNumber() const { return portNumber_; }
    const LineSettings& lineSettings() const { return line_; }
    Handshaking handshaking() const { return handshaking_; }
    int opens() const { return opens_; }
    int clears() const { return clears_; }
    int reads() const { return reads_; }
    const QByteArray& written() const { return written_; }

private:
    int portNumber_ = 0;
    LineSettings line_;
    Handshaking handshaking_ = Handshaking::None;
    bool open_ = false;
    bool cts_ = false;
    bool closeRefused_ = false;
    QString openFailure_;
    QStringList refused_;
    QByteArray input_;
    QByteArray written_;
    int opens_ = 0;
    int clears_ = 0;
    int reads_ = 0;
};
