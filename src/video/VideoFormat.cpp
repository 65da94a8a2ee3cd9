/*
 * Turns a stream format into GStreamer caps text and back, and into a label for lists. MJPG is
 * mapped by hand in both directions, because caps express it as the media type image/jpeg and not
 * as a raw format.
 */
#include "VideoFormat.h"

#include "GstSupport.h"

QString VideoFormat::capsText() const {
    QString text =
        pixelFormat == u"MJPG" ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw");
    if (!pixelFormat.isEmpty() && pixelFormat != u"MJPG")
        text += QStringLiteral(",format=") + pixelFormat;
    text += QStringLiteral(",width=%1,height=%2").arg(width).arg(height);
    // Any rate is written by leaving the field out; fromCapsText() reads a missing rate back as
    // 0/1, so the round trip holds.
    if (fpsNumerator > 0)
        text += QStringLiteral(",framerate=%1/%2").arg(fpsNumerator).arg(fpsDenominator);
    return text;
}

QString VideoFormat::label() const {
    QString rate;
    if (fpsNumerator > 0) {
        // Four significant digits turn 30000/1001 into 29.97 and 30/1 into 30.
        const double fps = double(fpsNumerator) / fpsDenominator;
        rate = QStringLiteral("  %1 fps").arg(QString::number(fps, 'g', 4));
    }
    return QStringLiteral("%1  %2 x %3")
               .arg(pixelFormat.isEmpty() ? QStringLiteral("any") : pixelFormat)
               .arg(width)
               .arg(height) +
           rate;
}

std::optional<VideoFormat> VideoFormat::fromCapsText(const QString& text) {
    GstSupport::ensureInitialised();
    const GstSupport::Caps caps(gst_caps_from_string(text.trimmed().toUtf8().constData()));
    // Text with several alternatives is refused, since one VideoFormat cannot hold them.
    if (!caps || gst_caps_get_size(caps.get()) != 1)
        return std::nullopt;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    VideoFormat f;
    const char* name = gst_structure_get_name(s);
    if (g_str_equal(name, "image/jpeg"))
        f.pixelFormat = QStringLiteral("MJPG");
    else if (!g_str_equal(name, "video/x-raw"))
        return std::nullopt;
    else if (const char* format = gst_structure_get_string(s, "format"))
        f.pixelFormat = QString::fromUtf8(format);
    // A range such as width=[1,1920] is no plain integer, so it fails here like a missing size.
    if (!gst_structure_get_int(s, "width", &f.width) ||
        !gst_structure_get_int(s, "height", &f.height) || f.width <= 0 || f.height <= 0)
        return std::nullopt;
    if (!gst_structure_get_fraction(s, "framerate", &f.fpsNumerator, &f.fpsDenominator)) {
        f.fpsNumerator = 0;
        f.fpsDenominator = 1;
    }
    return f;
}
