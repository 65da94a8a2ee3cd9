#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

// How a day's video is made: TimelapseFps, TimelapseFormat ("mp4" or "webm") and
// TimelapseWidth (0: the first picture's width).
struct TimelapseOptions {
    int fps = 25;
    QString format = QStringLiteral("mp4");
    int width = 0;
};

// The end of one video: frames written, pictures that could not be read (skipped), the size
// of the finished file, or the reason it was not made.
struct TimelapseResult {
    bool ok = false;
    int frames = 0;
    int skipped = 0;
    qint64 bytes = 0;
    QSize size;
    QString error;
};

// Turns a list of picture files into one video. Every picture is read with FreeImage (any of the
// program's image types), fitted into the video's size (scaled with its aspect kept and padded
// with black) and handed to a GStreamer graph: videoconvert to I420, x264enc (constant quality,
// like a CRF of 23; threads over slices, which keeps a 1080p video under 300 MB) into mp4mux
// with the index at the front, or vp8enc into webmmux. The file is
// written as "<output>.part" and renamed to `output` only when complete and flushed to disk, so
// a run that is killed never leaves a broken file under the final name.
class TimelapseEncoder {
public:
    // The video's size for pictures of `first` size: `width` wide (0: as the picture) with the
    // picture's aspect, both sides even (the 4:2:0 chroma needs it).
    static QSize videoSize(QSize first, int width);

    // Makes `output` from `pictures` in their order. `cancelled`, when given, is asked between
    // pictures.
    TimelapseResult encode(const QStringList& pictures, const QString& output,
                           const TimelapseOptions& options,
                           const std::function<bool()>& cancelled = {});

    // The suffix of the file for a format ("mp4" or "webm"); empty for anything else.
    static QString suffixOf(const QString& format);
};
