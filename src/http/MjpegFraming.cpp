/*
 * Wraps one JPEG as a multipart part whose boundary line uses the same constant that contentType()
 * announces.
 */
#include "MjpegFraming.h"

QByteArray MjpegFraming::contentType() {
    return QByteArrayLiteral("multipart/x-mixed-replace; boundary=") + boundary;
}

QByteArray MjpegFraming::part(const QByteArray& jpeg) {
    QByteArray out;
    const QByteArray head =
        QByteArrayLiteral("--") + boundary +
        "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
        "\r\n\r\n";
    // The extra 2 bytes are the closing line end.
    out.reserve(head.size() + jpeg.size() + 2);
    out += head;
    out += jpeg;
    out += "\r\n";
    return out;
}
