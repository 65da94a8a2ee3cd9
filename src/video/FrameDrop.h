#pragma once

#include <QString>
#include <gst/gst.h>
#include <optional>

// A frame that a network camera's source dropped before the decoder, told to the graph by a
// message on its bus (the source runs on GStreamer's threads).
struct FrameDrop {
    enum class Kind { Broken, TooLarge };
    // A part of a camera's stream larger than this is dropped unread.
    static constexpr qsizetype kLargestPart = 16 * 1024 * 1024;

    Kind kind = Kind::Broken;
    // What was wrong with a broken frame.
    QString reason;

    // Posts the drop from `element` onto its pipeline's bus; callable on any thread.
    static void post(GstElement* element, Kind kind, const QString& reason = QString());
    // The drop a bus message tells of; none for any other message.
    static std::optional<FrameDrop> from(GstMessage* message);
};
