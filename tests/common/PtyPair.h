#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSerialPort>
#include <QString>

// A socat pty pair: `com1` in a data directory is the program's COM1, `peer` the test's end,
// held at 9600 8N1.
class PtyPair {
public:
    explicit PtyPair(const QString& dir);
    ~PtyPair();

    // Replaces whatever `com1` was, starts socat and opens the test's end.
    bool start();
    // Closes both ends, the test's first: a pty whose other end is gone keeps reporting errors.
    void stop();

    // Sends to the program's end; true once the bytes have left.
    bool write(const QByteArray& bytes);
    // What arrives until `size` bytes are there or ten seconds have passed.
    QByteArray read(qsizetype size);
    // What arrives until a CR ends it (or nothing comes for twenty seconds).
    QByteArray readLine();
    // Whatever else arrives within a second.
    QByteArray rest();

private:
    QString link_;
    QString peerLink_;
    QProcess socat_;
    QSerialPort peer_;
};
