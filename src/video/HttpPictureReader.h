#pragma once

#include <gst/gst.h>

// The element between an HTTP camera's source and the JPEG decoder. From the first bytes of
// each answer it learns what the server sends: an MJPEG stream (split into its parts by a
// MultipartReader), a single JPEG picture (a camera of snapshots: held until it is whole) or
// neither (an error of the stream). Only whole frames that decode cleanly (JpegCheck) go on,
// one buffer each; a broken frame, or a part larger than FrameDrop::kLargestPart, is dropped
// and told to the graph as a FrameDrop.
namespace HttpPictureReader {

GstElement* create();

// Whether the reader's answer was a single JPEG picture: the stream then ends after it.
bool isSnapshot(GstElement* reader);

} // namespace HttpPictureReader
