// Times the image pipeline against the floor of writing the same frame as a JPEG.
//   pipeline_bench [benchmark flags]        run the benchmarks
//   pipeline_bench --write-frames DIR       write the frames as DIR/frame-WxH.bmp and .rgb
//   pipeline_bench --memory-run N           N heavy 1920x1080 captures, memory figures between
#include "capture/FileNamer.h"
#include "capture/FrameSource.h"
#include "capture/FreeImageSupport.h"
#include "capture/ImagePipeline.h"
#include "settings/SettingsStore.h"
#include "support/DiskSpace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A photo-like frame: smooth light falloff, a few shapes, fine texture and sensor noise, so
// that compression and filters do real work.
QImage photoFrame(int w, int h) {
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
            const bool disc = std::hypot(fx - 0.7, fy - 0.6) < 0.18;
            const double texture = 12 * std::sin(x * 0.21) * std::cos(y * 0.17);
            int r = static_cast<int>(light * (disc ? 200 : 90 + 120 * fy) + texture) + noise();
            int g = static_cast<int>(light * (disc ? 80 : 140 - 40 * fx) + texture) + noise();
            int b = static_cast<int>(light * (disc ? 60 : 170 * (1 - fy) + 30) - texture) + noise();
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return img;
}

// The camera's newest frame as the capture graph holds it (32-bit BGRx rows), converted into the
// snapshot bitmap the way the frame grabber converts it.
class CameraFrame : public FrameSource {
public:
    explicit CameraFrame(QImage frame) : frame_(std::move(frame)) {}
    void copyNewestFrame(FreeImageSupport::Bitmap& frame) override {
        FreeImageSupport::fromBgrx(frame_.constBits(), frame_.width(), frame_.height(),
                                   frame_.bytesPerLine(), frame);
    }

private:
    QImage frame_;
};

struct Fixture {
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("out.jpg"));
    QImage picture;
    FreeImageSupport::Bitmap frame;
    CameraFrame camera;

    Fixture(int w, int h)
        : picture(photoFrame(w, h)), frame(FreeImageSupport::fromImage(picture)), camera(picture) {}
};

Settings defaults() {
    return SettingsStore::defaults(QString());
}

Settings heavy() {
    Settings s = defaults();
    s.Gamma = 2;
    s.Brightness = 10;
    s.Contrast = 10;
    s.ImgRotate = QStringLiteral("left");
    s.BannerText = QStringLiteral("%DD. %MMM %YYYY %hh:%nn:%ss");
    return s;
}

void BM_FloorJpegSave(benchmark::State& state) {
    const FreeImageSupport::Session session;
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const QByteArray path = QFile::encodeName(f.target);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(f.target);
        state.ResumeTiming();
        benchmark::DoNotOptimize(FreeImage_Save(FIF_JPEG, f.frame.get(), path.constData(), 75));
    }
}

// From the camera's newest frame to the picture on the disk (written with its fsync), or, with
// `inMemory`, to the picture's bytes without any file.
void runPipeline(benchmark::State& state, const Settings& settings, bool inMemory = false) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SettableClock clock(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    Settings s = settings;
    FileNamer namer(s, clock, RegionalFormat::fromLocale(QLocale(QLocale::English)), {});
    ImagePipeline pipeline(s, RegionalFormat{},
                           [&namer](const QString& t) { return namer.ReplaceDatePatterns(t); });
    const CaptureSinks sinks;
    const ImageTypeRule rule = imageTypeRule(s.FileType, s.JPEG_Quality);
    // The first capture of a program works out the rotation's table and sizes the buffers;
    // the figures are those of the captures after it.
    benchmark::DoNotOptimize(pipeline.newestPicture(f.camera, rule, sinks));
    for (auto _ : state) {
        if (inMemory) {
            benchmark::DoNotOptimize(pipeline.newestPicture(f.camera, rule, sinks));
            continue;
        }
        state.PauseTiming();
        // Every capture writes a picture of a new name.
        QFile::remove(f.target);
        state.ResumeTiming();
        pipeline.snapshot(f.camera);
        pipeline.process(f.target, sinks);
    }
}

void BM_PipelineDefault(benchmark::State& state) {
    runPipeline(state, defaults());
}
void BM_PipelineHeavy(benchmark::State& state) {
    runPipeline(state, heavy());
}
void BM_PictureBytesDefault(benchmark::State& state) {
    runPipeline(state, defaults(), true);
}

// The free-space line of a capture: the figure and the mount point of the picture folder.
void BM_FreeSpaceQuery(benchmark::State& state) {
    QTemporaryDir dir;
    DiskSpace disk;
    disk.setDrive(dir.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(disk.UserFree());
        benchmark::DoNotOptimize(disk.mountPoint());
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
    b->Repetitions(30)->MinTime(0.1)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_FloorJpegSave)->Apply(sizes);
BENCHMARK(BM_PipelineDefault)->Apply(sizes);
BENCHMARK(BM_PipelineHeavy)->Apply(sizes);
BENCHMARK(BM_PictureBytesDefault)->Apply(sizes);
BENCHMARK(BM_FreeSpaceQuery)->Unit(benchmark::kMicrosecond);

int writeFrames(const QString& dirPath) {
    QDir().mkpath(dirPath);
    const FreeImageSupport::Session session;
    for (const QSize size : {QSize(640, 480), QSize(1920, 1080)}) {
        const QImage img = photoFrame(size.width(), size.height());
        const QString base = QDir(dirPath).filePath(
            QStringLiteral("frame-%1x%2").arg(size.width()).arg(size.height()));
        const FreeImageSupport::Bitmap b = FreeImageSupport::fromImage(img);
        FreeImageSupport::saveBmp(b.get(), base + QStringLiteral(".bmp"));
        QFile raw(base + QStringLiteral(".rgb"));
        if (!raw.open(QIODevice::WriteOnly))
            return 1;
        const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            raw.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    return 0;
}

// VmRSS and VmHWM of this process, in kB.
QString memoryFigures() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    QStringList figures;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
            figures << QString::fromLatin1(line.simplified());
    return figures.join(QStringLiteral(", "));
}

// `captures` heavy 1920x1080 captures to files, one after another, with the memory figures
// after the first, the tenth, the hundredth and the last.
int memoryRun(int captures) {
    Fixture f(1920, 1080);
    SettableClock clock(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    Settings s = heavy();
    FileNamer namer(s, clock, RegionalFormat::fromLocale(QLocale(QLocale::English)), {});
    ImagePipeline pipeline(s, RegionalFormat{},
                           [&namer](const QString& t) { return namer.ReplaceDatePatterns(t); });
    for (int i = 1; i <= captures; ++i) {
        QFile::remove(f.target);
        pipeline.snapshot(f.camera);
        pipeline.process(f.target, {});
        if (i == 1 || i == 10 || i == 100 || i == captures)
            std::printf("after %4d captures: %s\n", i, qPrintable(memoryFigures()));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-frames") == 0)
        return writeFrames(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--memory-run") == 0)
        return memoryRun(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
