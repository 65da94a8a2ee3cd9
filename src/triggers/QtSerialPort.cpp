#include "QtSerialPort.h"

#include "support/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// The port keeps at most this much unread input: with CTS_Capture on nothing is read,
// and a talkative device must not grow the program's memory.
constexpr qint64 readBufferLimit = 4096;

} // namespace

QtSerialPort::QtSerialPort(QString dataDirectory, QObject* parent)
    : SerialPort(parent), dataDirectory_(std::move(dataDirectory)) {
    port_.setReadBufferSize(readBufferLimit);
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::charactersReceived);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    ctsPoll_.setInterval(ctsPollMs);
    connect(&ctsPoll_, &QTimer::timeout, this, &QtSerialPort::pollCts);
}

QString QtSerialPort::devicePath(const QString& dataDirectory, int portNumber) {
    const QFileInfo link(QDir(dataDirectory).filePath(QStringLiteral("com%1").arg(portNumber)));
    // A dangling link still names the user's device (an unplugged adapter): it must fail,
    // not fall back to a built-in port.
    if (link.isSymLink() || link.exists()) {
        const QString target = link.canonicalFilePath();
        // The device's own name, so the lock file is the one other serial programs use.
        return target.isEmpty() ? link.absoluteFilePath() : target;
    }
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

QStringList QtSerialPort::open() {
    port_.setPortName(devicePath(dataDirectory_, portNumber_));
    lossPending_ = false;
    // Open with the port's defaults (9600 8N1, no handshake, which every tty takes), then set
    // each value on its own so that one the device refuses costs only that value.
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    opening_ = true;
    if (!port_.open(QIODevice::ReadWrite)) {
        opening_ = false;
        const QString description = port_.errorString();
        port_.clearError();
        throw Failure(description, QStringLiteral("QSerialPort"));
    }
    QStringList refused = applySettings();
    opening_ = false;
    return refused;
}

QStringList QtSerialPort::applySettings() {
    QStringList refused;
    const auto check = [&](bool ok, const QString& what) {
        if (!ok)
            refused << what + QStringLiteral(" refused (") + port_.errorString() + u')';
        port_.clearError();
    };
    const auto invalid = [&](const QString& what) {
        refused << what + QStringLiteral(" refused (invalid value)");
    };

    const QString speed = QStringLiteral("Speed %1").arg(line_.speed);
    if (line_.speed > 0)
        check(port_.setBaudRate(line_.speed), speed);
    else
        invalid(speed);

    const QString parity = QStringLiteral("Parity ") + line_.parity;
    static const QHash<QString, QSerialPort::Parity> parities{
        {QStringLiteral("N"), QSerialPort::NoParity},
        {QStringLiteral("E"), QSerialPort::EvenParity},
        {QStringLiteral("O"), QSerialPort::OddParity},
        {QStringLiteral("M"), QSerialPort::MarkParity},
        {QStringLiteral("S"), QSerialPort::SpaceParity}};
    if (const auto p = parities.find(line_.parity.toUpper()); p != parities.end())
        check(port_.setParity(*p), parity);
    else
        invalid(parity);

    const QString dataBits = QStringLiteral("Data bits %1").arg(line_.dataBits);
    if (line_.dataBits >= 5 && line_.dataBits <= 8)
        check(port_.setDataBits(static_cast<QSerialPort::DataBits>(line_.dataBits)), dataBits);
    else
        invalid(dataBits);

    const QString stopBits = QStringLiteral("Stop bits %1").arg(line_.stopBits);
    if (line_.stopBits == 1 || line_.stopBits == 2)
        check(port_.setStopBits(line_.stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop),
              stopBits);
    else
        invalid(stopBits);

    if (handshaking_ == Handshaking::RtsCts) {
        check(port_.setFlowControl(QSerialPort::HardwareControl),
              QStringLiteral("RTS/CTS handshaking"));
        // CTS matters only with a CTS option on, which is when handshaking is RTS/CTS; only
        // then is the line watched.
        port_.pinoutSignals();
        if (port_.error() == QSerialPort::NoError) {
            lastCts_ = ctsHolding();
            ctsPoll_.start();
        } else {
            refused << QStringLiteral("CTS cannot be read (") + port_.errorString() + u')';
            port_.clearError();
        }
    }
    return refused;
}

void QtSerialPort::close() {
    ctsPoll_.stop();
    lossPending_ = false;
    lastCts_ = false;
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

void QtSerialPort::clearInput() {
    port_.clear(QSerialPort::Input);
    port_.clearError();
}

void QtSerialPort::write(const QByteArray& bytes) {
    if (port_.isOpen())
        port_.write(bytes);
}

bool QtSerialPort::ctsHolding() {
    if (!port_.isOpen())
        return false;
    const QSerialPort::PinoutSignals pins = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        port_.clearError();
        return false;
    }
    return pins.testFlag(QSerialPort::ClearToSendSignal);
}

void QtSerialPort::pollCts() {
    const bool cts = ctsHolding();
    if (cts != lastCts_) {
        lastCts_ = cts;
        emit ctsChanged();
    }
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                      error == QSerialPort::WriteError;
    if (!gone || opening_ || lossPending_ || !port_.isOpen())
        return;
    // A dead tty keeps the read notifier firing; close from the event loop, not from inside
    // QSerialPort's own notification.
    lossPending_ = true;
    const QString description = port_.errorString();
    QMetaObject::invokeMethod(
        this,
        [this, description] {
            if (!lossPending_)
                return;
            close();
            emit lost(description);
        },
        Qt::QueuedConnection);
}
