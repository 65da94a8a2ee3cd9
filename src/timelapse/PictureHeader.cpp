#include "PictureHeader.h"

#include "capture/FreeImageSupport.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

using FreeImageSupport::Bitmap;

namespace {

// FreeImage's rows are padded to 4 bytes.
qint64 pitchOf(int width, int bitsPerPixel) {
    return ((qint64(width) * bitsPerPixel + 31) / 32) * 4;
}

quint32 be32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

} // namespace

std::optional<PictureHeader> PictureHeader::read(const QString& path) {
    const QByteArray native = FreeImageSupport::nativePath(path);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(native.constData(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(native.constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return std::nullopt;
    // FreeImage's JPEG 2000 reader has no header-only mode: it would decode the whole picture.
    if (format == FIF_JP2 || format == FIF_J2K)
        return readJpeg2000(path, format);
    if (!FreeImage_FIFSupportsNoPixels(format))
        return std::nullopt;
    const Bitmap header(FreeImage_Load(format, native.constData(), FIF_LOAD_NOPIXELS));
    if (!header || FreeImage_GetWidth(header.get()) == 0 || FreeImage_GetHeight(header.get()) == 0)
        return std::nullopt;
    PictureHeader h;
    h.native_ = native;
    h.format_ = format;
    h.size_ = QSize(static_cast<int>(FreeImage_GetWidth(header.get())),
                    static_cast<int>(FreeImage_GetHeight(header.get())));
    h.bitsPerPixel_ = static_cast<int>(FreeImage_GetBPP(header.get()));
    h.rgb24_ = h.bitsPerPixel_ == 24 && FreeImage_GetImageType(header.get()) == FIT_BITMAP;
    return h;
}

// The size from the image header box ("ihdr" inside "jp2h") of a JP2 file, or from the SIZ
// marker that opens a bare codestream.
std::optional<PictureHeader> PictureHeader::readJpeg2000(const QString& path,
                                                         FREE_IMAGE_FORMAT format) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    int width = 0;
    int height = 0;
    int components = 0;
    int bits = 0;
    if (format == FIF_J2K) {
        const QByteArray siz = file.read(42);
        if (siz.size() < 42 || !siz.startsWith("\xFF\x4F\xFF\x51"))
            return std::nullopt;
        width = static_cast<int>(be32(siz, 8) - be32(siz, 16));
        height = static_cast<int>(be32(siz, 12) - be32(siz, 20));
        components = qFromBigEndian<quint16>(siz.constData() + 40);
        const QByteArray first = file.read(1);
        bits = first.isEmpty() ? 0 : (static_cast<unsigned char>(first[0]) & 0x7F) + 1;
    } else {
        // Boxes: a 32-bit length (1: a 64-bit one follows the type; 0: to the end of the file)
        // and a 4-letter type; "jp2h" holds others, "ihdr" first among them.
        qint64 end = file.size();
        bool found = false;
        while (!found && file.pos() + 8 <= end) {
            const qint64 at = file.pos();
            const QByteArray head = file.read(8);
            if (head.size() < 8)
                return std::nullopt;
            qint64 length = be32(head, 0);
            qint64 body = at + 8;
            if (length == 1) {
                const QByteArray large = file.read(8);
                if (large.size() < 8)
                    return std::nullopt;
                length = static_cast<qint64>(qFromBigEndian<quint64>(large.constData()));
                body += 8;
            } else if (length == 0) {
                length = end - at;
            }
            if (length < body - at || at + length > end)
                return std::nullopt;
            const QByteArray type = head.mid(4, 4);
            if (type == "jp2h") {
                end = at + length;
                file.seek(body);
            } else if (type == "ihdr") {
                const QByteArray ihdr = file.read(11);
                if (ihdr.size() < 11)
                    return std::nullopt;
                height = static_cast<int>(be32(ihdr, 0));
                width = static_cast<int>(be32(ihdr, 4));
                components = qFromBigEndian<quint16>(ihdr.constData() + 8);
                // 255: the depth differs by component; the widest FreeImage gives is 16 bits.
                const int depth = static_cast<unsigned char>(ihdr[10]);
                bits = depth == 255 ? 16 : (depth & 0x7F) + 1;
                found = true;
            } else if (!file.seek(at + length)) {
                return std::nullopt;
            }
        }
    }
    if (width <= 0 || height <= 0 || components < 1 || components > 4 || bits < 1)
        return std::nullopt;
    PictureHeader h;
    h.native_ = FreeImageSupport::nativePath(path);
    h.format_ = format;
    h.size_ = QSize(width, height);
    h.bitsPerPixel_ = components * (bits > 8 ? 16 : 8);
    h.rgb24_ = components == 3 && bits <= 8;
    // OpenJPEG keeps every sample as a 32-bit number while it decodes, and its tiles' buffers.
    h.decoderBytesPerPixel_ = 5 * components;
    return h;
}

PictureHeader::Plan PictureHeader::planFor(QSize frame) const {
    Plan plan;
    plan.decoded = size_;
    const QSize shown = size_.scaled(frame, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (format_ == FIF_JPEG && shown.width() < size_.width()) {
        plan.flags = std::max(shown.width(), shown.height()) << 16;
        const Bitmap scaled(
            FreeImage_Load(FIF_JPEG, native_.constData(), FIF_LOAD_NOPIXELS | plan.flags));
        if (scaled)
            plan.decoded = QSize(static_cast<int>(FreeImage_GetWidth(scaled.get())),
                                 static_cast<int>(FreeImage_GetHeight(scaled.get())));
    }
    const QSize d = plan.decoded;
    const qint64 pixels = qint64(d.width()) * d.height();
    const qint64 bitmap = pitchOf(d.width(), bitsPerPixel_) * d.height();
    const qint64 rgb = rgb24_ ? 0 : pitchOf(d.width(), 24) * d.height();
    const qint64 picture = rgb24_ ? bitmap : rgb;
    const qint64 decoding = bitmap + decoderBytesPerPixel_ * pixels;
    const qint64 converting = bitmap + rgb;
    // FreeImage_Rescale filters one direction into a picture of the new width and the old
    // height (or the other way round), then the other; a picture of another aspect is pasted
    // onto a black frame.
    const QSize inner = d.scaled(frame, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    qint64 fitting = picture;
    if (inner != d)
        fitting += std::max(pitchOf(inner.width(), 24) * d.height(),
                            pitchOf(d.width(), 24) * inner.height()) +
                   pitchOf(inner.width(), 24) * inner.height();
    if (inner != frame)
        fitting += pitchOf(frame.width(), 24) * frame.height();
    plan.bytes = std::max({decoding, converting, fitting});
    return plan;
}
