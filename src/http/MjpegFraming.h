#pragma once

#include <QByteArray>

// The bytes of a multipart/x-mixed-replace MJPEG stream: the content type with its boundary and
// each frame as one part (boundary line, headers, the JPEG, a line end), built once per frame
// and sent as it is to every client.
namespace MjpegFraming {

inline constexpr const char* boundary = "lumivoframe";

// The response's Content-Type header value.
QByteArray contentType();
// One whole part carrying `jpeg`.
QByteArray part(const QByteArray& jpeg);

} // namespace MjpegFraming
