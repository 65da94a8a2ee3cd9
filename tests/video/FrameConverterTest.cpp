#include "video/FrameConverter.h"
#include "video/GstSupport.h"

#include <QImage>
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

namespace {

// One frame of the test pattern's bars (without the noisy corner), through `chain`.
GstSupport::Sample testFrame(const QByteArray& chain) {
    GstSupport::ensureInitialised();
    const QByteArray description =
        "videotestsrc num-buffers=1 pattern=smpte75 ! " + chain + " ! appsink name=sink";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch_full(description.constData(), nullptr,
                                                 GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (!pipeline) {
        ADD_FAILURE() << description.toStdString() << ": " << (error ? error->message : "");
        g_clear_error(&error);
        return GstSupport::Sample();
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSupport::Sample sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return sample;
}

// What the converter hands its reader, copied.
QImage converted(FrameConverter& converter, GstSample* sample, QSize wanted = QSize()) {
    QImage image;
    const bool read =
        converter.read(sample, wanted, [&image](const uchar* data, int w, int h, int stride) {
            image = QImage(data, w, h, stride, QImage::Format_RGB32).copy();
        });
    EXPECT_TRUE(read);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

TEST(FrameConverter, DecodedFormatsComeOutAsVideoconvertMakesThem) {
    for (const char* format : {"I420", "NV12", "YUY2", "Y42B"}) {
        SCOPED_TRACE(format);
        const QByteArray caps =
            QByteArray("video/x-raw,format=") + format + ",width=318,height=240";
        const GstSupport::Sample frame = testFrame(caps);
        const GstSupport::Sample reference =
            testFrame(caps + " ! videoconvert ! video/x-raw,format=BGRx");
        ASSERT_TRUE(frame && reference);
        FrameConverter converter;
        const QImage ours = converted(converter, frame.get());
        const QImage theirs = converted(converter, reference.get());
        ASSERT_EQ(ours.size(), QSize(318, 240));
        ASSERT_EQ(theirs.size(), QSize(318, 240));
        EXPECT_LE(largestDifference(ours, theirs), 1);
    }
}

TEST(FrameConverter, ASmallerPictureIsConvertedAtItsOwnSizeAndALargerOneNever) {
    const QByteArray caps = "video/x-raw,format=I420,width=320,height=240";
    const GstSupport::Sample frame = testFrame(caps);
    const GstSupport::Sample bgrx = testFrame(caps + " ! videoconvert ! video/x-raw,format=BGRx");
    ASSERT_TRUE(frame && bgrx);
    FrameConverter converter;
    // Sizes one after another: the converter made for one size must not serve the next.
    const QImage full = converted(converter, frame.get());
    const QImage small = converted(converter, frame.get(), QSize(80, 60));
    EXPECT_EQ(converted(converter, frame.get(), QSize(640, 480)).size(), QSize(320, 240));
    EXPECT_EQ(converted(converter, frame.get(), QSize(400, 60)).size(), QSize(320, 60));
    EXPECT_EQ(converted(converter, frame.get(), QSize(80, 60)), small);
    ASSERT_EQ(full.size(), QSize(320, 240));
    ASSERT_EQ(small.size(), QSize(80, 60));
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        const QRgb want = full.pixel(320 * (2 * bar + 1) / 14, 20);
        const QRgb got = small.pixel(80 * (2 * bar + 1) / 14, 5);
        EXPECT_LE(std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                      std::abs(qBlue(want) - qBlue(got)),
                  6);
    }
    // A BGRx frame is read as it is, whatever size is wanted.
    const QImage asItIs = converted(converter, bgrx.get(), QSize(80, 60));
    ASSERT_EQ(asItIs.size(), QSize(320, 240));
    EXPECT_LE(largestDifference(asItIs, full), 1);
}

} // namespace
