// Times the check each JPEG frame of a network camera passes before the decoder against what
// GStreamer's jpegdec takes to decode the same frame, at three camera sizes.
//   jpeg_check_bench [benchmark flags]
#include "video/GstSupport.h"
#include "video/JpegCheck.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

namespace {

// A camera-like frame (light falloff, texture, sensor noise) as a JPEG of quality 85.
QByteArray cameraJpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 24) % 17) - 8;
    };
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double light = 1.0 - 0.6 * std::hypot(fx - 0.4, fy - 0.35);
            const double texture = 12 * std::sin(x * 0.21) * std::cos(y * 0.17);
            const int r = static_cast<int>(light * (90 + 120 * fy) + texture) + noise();
            const int g = static_cast<int>(light * (140 - 40 * fx) + texture) + noise();
            const int b = static_cast<int>(light * (170 * (1 - fy) + 30) - texture) + noise();
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 85);
    return bytes;
}

void sizeLabel(benchmark::State& state, const QByteArray& jpeg) {
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) + ", " +
                   std::to_string(jpeg.size() / 1024) + " KiB");
}

void BM_JpegCheck(benchmark::State& state) {
    const QByteArray jpeg =
        cameraJpeg(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    for (auto _ : state) {
        const QString problem = JpegCheck::problem(data, static_cast<std::size_t>(jpeg.size()));
        if (!problem.isEmpty())
            state.SkipWithError(problem.toStdString().c_str());
        benchmark::DoNotOptimize(problem);
    }
    sizeLabel(state, jpeg);
}

// One frame through appsrc ! jpegdec ! appsink, waited for at the sink: what the camera's
// decoder costs a frame.
void BM_Jpegdec(benchmark::State& state) {
    const QByteArray jpeg =
        cameraJpeg(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    GstSupport::ensureInitialised();
    GstElement* pipeline =
        gst_parse_launch("appsrc name=in caps=image/jpeg,parsed=true format=time ! jpegdec ! "
                         "appsink name=out sync=false max-buffers=2",
                         nullptr);
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBuffer* frame = gst_buffer_new_memdup(jpeg.constData(), static_cast<gsize>(jpeg.size()));
    for (auto _ : state) {
        gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_ref(frame));
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out));
        if (!sample) {
            state.SkipWithError("no frame from jpegdec");
            break;
        }
        gst_sample_unref(sample);
    }
    gst_buffer_unref(frame);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    sizeLabel(state, jpeg);
}

void cameraSizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JpegCheck)->Apply(cameraSizes);
BENCHMARK(BM_Jpegdec)->Apply(cameraSizes);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
