#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <memory>

namespace FreeImageSupport {
class Session;
}

// Turns saved pictures into the JPEG bytes that the `image` topic carries, whatever type they
// were saved as, on a thread of its own: decoding and encoding a large picture never holds up
// the interface. A picture that is a JPEG already keeps its bytes.
class JpegConverter : public QObject {
    Q_OBJECT
public:
    explicit JpegConverter(QObject* parent = nullptr);
    // Waits for a conversion under way; those not begun are dropped.
    ~JpegConverter() override;

    // The picture's bytes as JPEG at `quality` (1–100, the capture's JPEG_Quality): the bytes
    // themselves when they are JPEG, otherwise the decoded picture encoded again. Empty, with
    // `error` set, when they are no picture FreeImage reads. Any thread.
    static QByteArray toJpeg(const QByteArray& picture, int quality, QString& error);

    // Opens the file now, so that the capture may delete it as soon as this returns, and
    // converts it on the converter's thread: `converted` or `failed` follows, in the order
    // asked. Returns why the file cannot be taken (it cannot be opened, or it has more than
    // `maxBytes`); empty when it was taken.
    QString convert(const QString& path, int quality, qsizetype maxBytes);

signals:
    void converted(const QString& path, const QByteArray& jpeg);
    void failed(const QString& path, const QString& reason);

private:
    // Holds FreeImage initialised from the interface thread, where the captures begin and end
    // their own sessions, so that the converter's thread never changes its reference count.
    std::unique_ptr<FreeImageSupport::Session> freeImage_;
    QThreadPool thread_;
};
