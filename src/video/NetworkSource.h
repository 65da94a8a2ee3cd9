#pragma once

#include "NetworkCamera.h"

#include <QString>
#include <gst/gst.h>

// The source element of a network camera: a bin with one "src" pad of decoded video, built on
// rtspsrc (RTSP, H.264/H.265/MJPEG through decodebin) or souphttpsrc (an MJPEG stream, or one
// JPEG picture per request, read by an HttpPictureReader). JPEG frames that are not whole and
// clean never reach the decoder (they are posted as FrameDrop messages). Credentials go to the
// elements' user-id/user-pw properties only.
namespace NetworkSource {

// A new source bin; nullptr with `error` set when the GStreamer elements are missing.
GstElement* create(const NetworkCamera& camera, QString& error);

// Whether the bin's server answered with a single JPEG picture: its stream then ends after
// each picture and the graph asks again for the next one.
bool isSnapshot(GstElement* bin);

} // namespace NetworkSource
