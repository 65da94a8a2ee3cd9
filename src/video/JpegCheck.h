#pragma once

#include <QString>
#include <cstddef>

// Whether a camera's JPEG frame is whole and decodes cleanly. GStreamer's JPEG decoder conceals
// damage (a frame cut short comes out with a grey lower part), so each frame is checked before
// it: start-of-image marker first, end-of-image marker last, and a decode by libjpeg at an
// eighth of the size in which any warning (data cut short, damaged or left over) counts.
namespace JpegCheck {

// What is wrong with the frame; empty when it is whole and clean.
QString problem(const unsigned char* data, std::size_t size);

} // namespace JpegCheck
