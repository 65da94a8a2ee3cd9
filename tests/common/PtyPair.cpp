/*
 * Runs socat to link two ptys and keeps the test's end open as a serial port. start() comes first;
 * write() and the three reads then use that port, and they differ in when they stop: at a byte
 * count, at a CR or after a silence.
 */
#include "PtyPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

constexpr int kWaitMs = 10000;

} // namespace

PtyPair::PtyPair(const QString& dir)
    : link_(QDir(dir).filePath(QStringLiteral("com1"))),
      peerLink_(QDir(dir).filePath(QStringLiteral("peer"))) {}

PtyPair::~PtyPair() {
    stop();
}

bool PtyPair::start() {
    // A working link left here would satisfy the wait below before socat has made its own.
    QFile::remove(link_);
    socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + link_,
                                           QStringLiteral("pty,raw,echo=0,link=") + peerLink_});
    // A started process has not necessarily created its links yet, so both are awaited.
    if (!socat_.waitForStarted() ||
        !QTest::qWaitFor(
            [this] { return QFileInfo::exists(link_) && QFileInfo::exists(peerLink_); }, kWaitMs))
        return false;
    peer_.setPortName(QFileInfo(peerLink_).canonicalFilePath());
    return peer_.open(QIODevice::ReadWrite) && peer_.setBaudRate(9600) &&
           peer_.setDataBits(QSerialPort::Data8) && peer_.setParity(QSerialPort::NoParity) &&
           peer_.setStopBits(QSerialPort::OneStop);
}

void PtyPair::stop() {
    peer_.close();
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        socat_.waitForFinished();
    }
}

bool PtyPair::write(const QByteArray& bytes) {
    peer_.write(bytes);
    return peer_.waitForBytesWritten(kWaitMs);
}

QByteArray PtyPair::read(qsizetype size) {
    QByteArray got;
    // A timeout shows as a result shorter than `size`; a large last chunk can make it longer.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            got += peer_.readAll();
            return got.size() >= size;
        },
        kWaitMs));
    return got;
}

QByteArray PtyPair::readLine() {
    QByteArray got;
    // The wait starts anew with each chunk.
    while (!got.endsWith('\r') && peer_.waitForReadyRead(2 * kWaitMs))
        got += peer_.readAll();
    return got;
}

QByteArray PtyPair::rest() {
    QByteArray got = peer_.readAll();
    while (peer_.waitForReadyRead(1000))
        got += peer_.readAll();
    return got;
}
