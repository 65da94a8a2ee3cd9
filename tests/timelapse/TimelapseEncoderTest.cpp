#include "timelapse/TimelapseEncoder.h"
#include "capture/FreeImageSupport.h"
#include "common/TempHome.h"

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using FreeImageSupport::Bitmap;

// Picture `i`: its left half grey at a level of its own, its right half a colour ramp.
int levelOf(int i) {
    return 16 + (i * 37) % 224;
}

Bitmap picture(int i, int width, int height) {
    Bitmap b(FreeImage_Allocate(width, height, 24));
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(b.get(), y);
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(left ? levelOf(i) : x * 255 / width);
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(left ? levelOf(i) : y * 255 / height);
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(left ? levelOf(i) : 128);
        }
    }
    return b;
}

void save(const Bitmap& b, const QString& path, FREE_IMAGE_FORMAT format = FIF_JPEG) {
    ASSERT_TRUE(FreeImage_Save(format, b.get(), FreeImageSupport::nativePath(path).constData(),
                               format == FIF_JPEG ? 90 : 0));
}

// A PNG of black 24-bit pixels written row by row through zlib: a file of a few MB that decodes
// to 3 bytes a pixel, 1.2 GB at 20000×20000.
void writeBlackPng(const QString& path, QSize size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray c(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), c.data());
        const QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(
            static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                       static_cast<uInt>(body.size()))),
            crc.data());
        file.write(c + body + crc);
    };
    file.write("\x89PNG\r\n\x1a\n");
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(size.width()), header.data());
    qToBigEndian<quint32>(static_cast<quint32>(size.height()), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    chunk("IHDR", header);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    QByteArray row(1 + 3 * size.width(), '\0'); // filter byte 0, then the samples
    QByteArray compressed;
    QByteArray out(1 << 20, '\0');
    for (int y = 0; y <= size.height(); ++y) {
        const bool last = y == size.height();
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", {});
}

QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(300000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

// What ffprobe says of the video stream, with its frames counted by decoding.
QJsonObject probe(const QString& video) {
    const QByteArray out =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,pix_fmt,nb_read_frames", "-of", "json", video});
    return QJsonDocument::fromJson(out).object()["streams"].toArray().first().toObject();
}

// The top-level boxes of an MP4 file, in their order.
QStringList mp4Boxes(const QString& path) {
    const QByteArray bytes = TempHome::readAll(path);
    QStringList boxes;
    qsizetype at = 0;
    while (at + 8 <= bytes.size()) {
        quint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        if (size == 1 && at + 16 <= bytes.size())
            size = qFromBigEndian<quint64>(bytes.constData() + at + 8);
        boxes << QString::fromLatin1(bytes.mid(at + 4, 4));
        if (size < 8)
            break;
        at += static_cast<qsizetype>(size);
    }
    return boxes;
}

// Frame `n` of the video as 8-bit grey pixels.
QByteArray greyFrame(const QString& video, int n) {
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-i", video, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                "-vsync", "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
}

// The mean grey level of the left half's middle (away from the halves' seam).
double leftLevel(const QByteArray& grey, int width, int height) {
    double sum = 0;
    int count = 0;
    for (int y = height / 4; y < 3 * height / 4; ++y)
        for (int x = width / 8; x < 3 * width / 8; ++x, ++count)
            sum += static_cast<uchar>(grey[y * width + x]);
    return count ? sum / count : -1;
}

class TimelapseEncoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FreeImage_Initialise(FALSE);
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    // `count` JPEG pictures of 320×240, the day's pictures in time order.
    QStringList pictures(int count, int width = 320, int height = 240) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            paths << home_.file(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
            save(picture(i, width, height), paths.last());
        }
        return paths;
    }
    TempHome home_;
};

// A day of 300 pictures, one of another size and type among them and two that cannot be read:
// an H.264 video in 4:2:0 with the index first, every readable picture one frame, and the frame
// in the middle the picture it came from.
TEST_F(TimelapseEncoderTest, MakesAnMp4WithEveryReadablePictureInOrder) {
    QStringList paths = pictures(300);
    // A larger PNG: scaled into the first picture's size and padded.
    const QString png = home_.file(QStringLiteral("wide.png"));
    save(picture(1000, 800, 300), png, FIF_PNG);
    paths.insert(200, png);
    const QString broken = home_.file(QStringLiteral("broken.jpg"));
    TempHome::writeAll(broken, "not a picture");
    paths.insert(10, broken);
    paths.insert(20, home_.file(QStringLiteral("gone.jpg")));

    const QString video = home_.file(QStringLiteral("day.mp4"));
    const TimelapseResult r = TimelapseEncoder().encode(paths, video, {25, "mp4", 0});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.frames, 301);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.size, QSize(320, 240));
    EXPECT_EQ(r.bytes, QFileInfo(video).size());
    EXPECT_FALSE(QFile::exists(video + ".part"));
    EXPECT_FALSE(QFile::exists(video + ".index"));

    const QJsonObject s = probe(video);
    EXPECT_EQ(s["codec_name"].toString(), "h264");
    EXPECT_EQ(s["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(s["width"].toInt(), 320);
    EXPECT_EQ(s["height"].toInt(), 240);
    EXPECT_EQ(s["nb_read_frames"].toString(), "301");
    const QStringList boxes = mp4Boxes(video);
    ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << "the index before the media data";

    // Frame 150 is picture 150 (the unreadable files give no frame); its neighbours' levels are
    // 37 apart, so a frame off by one would show.
    const QByteArray grey = greyFrame(video, 150);
    ASSERT_EQ(grey.size(), 320 * 240);
    EXPECT_NEAR(leftLevel(grey, 320, 240), levelOf(150), 4);
    // The wide picture (frame 200): 320×120 in the middle, black above and below.
    const QByteArray padded = greyFrame(video, 200);
    ASSERT_EQ(padded.size(), 320 * 240);
    EXPECT_LT(static_cast<uchar>(padded[10 * 320 + 80]), 24);
    EXPECT_NEAR(static_cast<uchar>(padded[120 * 320 + 80]), levelOf(1000), 8);
}

TEST_F(TimelapseEncoderTest, WebmScaledToTheWidthAsked) {
    const QStringList paths = pictures(30, 640, 480);
    const QString video = home_.file(QStringLiteral("day.webm"));
    const TimelapseResult r = TimelapseEncoder().encode(paths, video, {10, "webm", 161});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.size, QSize(160, 120));
    const QJsonObject s = probe(video);
    EXPECT_EQ(s["codec_name"].toString(), "vp8");
    EXPECT_EQ(s["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(s["width"].toInt(), 160);
    EXPECT_EQ(s["nb_read_frames"].toString(), "30");
}

TEST_F(TimelapseEncoderTest, NothingIsLeftWhenNoVideoCanBeMade) {
    const QString video = home_.file(QStringLiteral("day.mp4"));
    TempHome::writeAll(home_.file(QStringLiteral("a.jpg")), "junk");
    TimelapseResult r =
        TimelapseEncoder().encode({home_.file(QStringLiteral("a.jpg"))}, video, {25, "mp4", 0});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.toStdString(), "none of the 1 pictures could be read");
    r = TimelapseEncoder().encode(pictures(2), video, {25, "avi", 0});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.toStdString(), "unknown video format \"avi\"");
    int asked = 0;
    r = TimelapseEncoder().encode(pictures(5), video, {25, "mp4", 0}, [&] { return ++asked > 2; });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.toStdString(), "cancelled");
    for (const QString& name : {video, video + ".part", video + ".index"})
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
}

// A picture bomb, first among the day's pictures and again later: a 20000×20000 PNG (1.2 GB
// decoded, and it would have set a video of its size) is skipped and counted from its header;
// the next picture gives the size.
TEST_F(TimelapseEncoderTest, APictureTooLargeToReadIsSkippedAndCountedEvenAsTheFirst) {
    const QString bomb = home_.file(QStringLiteral("bomb.png"));
    writeBlackPng(bomb, QSize(20000, 20000));
    QStringList paths = pictures(10);
    paths.insert(5, bomb);
    paths.prepend(bomb);
    const QString video = home_.file(QStringLiteral("day.mp4"));
    const TimelapseResult r = TimelapseEncoder().encode(paths, video, {25, "mp4", 0});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.frames, 10);
    EXPECT_EQ(r.oversize, 2);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.size, QSize(320, 240));
    const QJsonObject s = probe(video);
    EXPECT_EQ(s["width"].toInt(), 320);
    EXPECT_EQ(s["height"].toInt(), 240);
    EXPECT_EQ(s["nb_read_frames"].toString(), "10");

    const TimelapseResult none = TimelapseEncoder().encode({bomb}, video, {25, "mp4", 0});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error.toStdString(),
              "none of the 1 pictures could be read (1 too large to read)");
}

// A JPEG far larger than the video is decoded scaled down and fitted: its frame shows it.
TEST_F(TimelapseEncoderTest, ALargeJpegIsReadScaledDownIntoItsFrame) {
    QStringList paths = pictures(4);
    const QString large = home_.file(QStringLiteral("large.jpg"));
    save(picture(77, 6400, 4800), large);
    paths.insert(2, large);
    const QString video = home_.file(QStringLiteral("day.mp4"));
    const TimelapseResult r = TimelapseEncoder().encode(paths, video, {25, "mp4", 0});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.frames, 5);
    EXPECT_EQ(r.oversize + r.skipped, 0);
    const QByteArray grey = greyFrame(video, 2);
    ASSERT_EQ(grey.size(), 320 * 240);
    EXPECT_NEAR(leftLevel(grey, 320, 240), levelOf(77), 4);
}

TEST(TimelapseVideoSize, EvenSidesAndTheAspectKept) {
    const struct {
        QSize first;
        int width;
        QSize expected;
    } cases[] = {
        {{1920, 1080}, 0, {1920, 1080}},
        {{1920, 1080}, 1280, {1280, 720}},
        {{641, 481}, 0, {640, 480}},
        {{320, 240}, 161, {160, 120}},
        {{1080, 1920}, 720, {720, 1280}},
        {{640, 480}, 1280, {1280, 960}},
        {{3, 1}, 0, {2, 2}},
        // At most 4K UHD, in the picture's orientation.
        {{20000, 20000}, 0, {2160, 2160}},
        {{7680, 4320}, 0, {3840, 2160}},
        {{4320, 7680}, 0, {2160, 3840}},
        {{1920, 1080}, 5000, {3840, 2160}},
        {{6000, 100}, 0, {3840, 64}},
        {{3840, 2160}, 0, {3840, 2160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelapseEncoder::videoSize(c.first, c.width), c.expected)
            << c.first.width() << "x" << c.first.height() << " @" << c.width;
}

// The worker process killed half-way leaves no file under the final name; the next run makes
// the whole video. Half-way is certain: the 61st entry of the list is a named pipe, which holds
// the worker at that picture until the test kills it.
TEST_F(TimelapseEncoderTest, AWorkerKilledHalfWayLeavesNoVideoAndTheNextRunMakesIt) {
    QStringList paths = pictures(120);
    const QString pipe = home_.file(QStringLiteral("held.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QStringList held = paths;
    held.insert(60, pipe);
    const QString list = home_.file(QStringLiteral("list"));
    TempHome::writeAll(list, held.join('\n').toUtf8());
    const QString video = home_.file(QStringLiteral("day.mp4"));
    const QStringList args{"--output", video, "--list", list, "--fps", "25"};

    QProcess worker;
    worker.start(QStringLiteral(TIMELAPSE_WORKER), args);
    ASSERT_TRUE(worker.waitForStarted());
    // Opening the pipe's writing end without waiting succeeds once the worker reads it.
    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        },
        120000));
    EXPECT_TRUE(QFile::exists(video + ".part"));
    ::kill(static_cast<pid_t>(worker.processId()), SIGKILL);
    worker.waitForFinished(10000);
    ::close(writer);
    EXPECT_FALSE(QFile::exists(video));

    TempHome::writeAll(list, paths.join('\n').toUtf8());
    const QJsonObject result =
        QJsonDocument::fromJson(run(QStringLiteral(TIMELAPSE_WORKER), args).trimmed()).object();
    EXPECT_TRUE(result["ok"].toBool());
    EXPECT_EQ(result["frames"].toInt(), 120);
    EXPECT_EQ(probe(video)["nb_read_frames"].toString(), "120");
    EXPECT_FALSE(QFile::exists(video + ".part"));
    EXPECT_FALSE(QFile::exists(video + ".index"));
}

// The program that runs the worker is killed: the worker ends with it rather than write on
// beside the next program's worker. The worker waits at a named pipe in its list meanwhile.
TEST_F(TimelapseEncoderTest, AWorkerEndsWithTheProcessThatStartedIt) {
    const QString pipe = home_.file(QStringLiteral("held.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString list = home_.file(QStringLiteral("list"));
    TempHome::writeAll(list, pipe.toUtf8());
    QProcess parent;
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & echo $!; wait"),
                  QStringLiteral(TIMELAPSE_WORKER), QStringLiteral("--output"),
                  home_.file(QStringLiteral("day.mp4")), QStringLiteral("--list"), list});
    ASSERT_TRUE(parent.waitForReadyRead(10000));
    const pid_t worker = static_cast<pid_t>(parent.readLine().trimmed().toInt());
    ASSERT_GT(worker, 0);
    // Gone, or a zombie that nobody has collected yet.
    const auto running = [worker] {
        const QByteArray stat = TempHome::readAll(QStringLiteral("/proc/%1/stat").arg(worker));
        return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
    };
    // Opening the pipe's writing end without waiting succeeds once the worker reads it; kept
    // open, it holds the worker there.
    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        },
        30000));
    EXPECT_TRUE(running());
    ::kill(static_cast<pid_t>(parent.processId()), SIGKILL);
    parent.waitForFinished(10000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, 10000));
    if (running())
        ::kill(worker, SIGKILL);
    ::close(writer);
}

} // namespace
