#include "video/DroppedFrames.h"
#include "video/JpegCheck.h"
#include "video/MultipartReader.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray jpegPicture() {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    QPainter(&picture).fillRect(0, 120, 320, 120, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG"));
    return bytes;
}

QString problemOf(const QByteArray& bytes) {
    return JpegCheck::problem(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
}

TEST(JpegCheck, OnlyAWholeCleanPictureHasNoProblem) {
    const QByteArray whole = jpegPicture();
    const QByteArray half = whole.left(whole.size() / 2);
    // The compressed data cut in the middle, the end marker put back (as RTP/JPEG does).
    const QByteArray mended = half + QByteArray("\xFF\xD9", 2);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* problem; // empty: none; else a part of the text
    };
    const Case cases[] = {
        {"whole", whole, ""},
        {"whole, line end and padding after it", whole + QByteArray("\r\n\0\0", 4), ""},
        {"cut to its first half", half, "no end-of-image marker"},
        {"without its end marker", whole.chopped(2), "no end-of-image marker"},
        {"cut, end marker put back", mended, "JPEG"},
        {"its headers only", whole.left(whole.indexOf("\xFF\xDA")) + "\xFF\xD9", "JPEG"},
        {"no picture", QByteArray("<html>login</html>"), "no start-of-image marker"},
        {"empty", QByteArray(), "no start-of-image marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString problem = problemOf(c.bytes);
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem))) << problem.toStdString();
    }
}

// What a reader made of a stream: each part's bytes, "TOO LARGE" for one that outgrew it.
QList<QByteArray> readAll(const QByteArray& stream, qsizetype piece, qsizetype limit) {
    MultipartReader reader(limit);
    QList<QByteArray> parts;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        for (const MultipartReader::Part& p :
             reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at))))
            parts << (p.tooLarge ? QByteArray("TOO LARGE") : p.body);
    return parts;
}

TEST(MultipartReader, SplitsAStreamAtItsBoundariesWhateverThePiecesItComesIn) {
    const QByteArray big(300, 'x');
    struct Case {
        const char* what;
        QByteArray stream;
        QList<QByteArray> parts;
    };
    const Case cases[] = {
        {"lengths given",
         "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nabc\r\n"
         "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 2\r\n\r\nde\r\n--frame\r\n",
         {"abc", "de"}},
        {"no lengths, blank lines before the first boundary, bare line ends",
         "\r\n\r\n--myboundary\nContent-Type: image/jpeg\n\nabc\n--myboundary\n\nxyz\n"
         "--myboundary\n",
         {"abc", "xyz"}},
        {"a frame cut short under the length it announced",
         "--frame\r\nContent-Length: 10\r\n\r\nabc\r\n--frame\r\nContent-Length: 2\r\n\r\nde\r\n"
         "--frame\r\n",
         {"abc", "de"}},
        {"a boundary inside a part's bytes needs a line of its own",
         "--frame\r\n\r\na--frameb\r\n--frame\r\n",
         {"a--frameb"}},
        {"no headers: the picture right after the boundary",
         "--frame\r\n\xFF\xD8jpeg\r\n--frame\r\n",
         {"\xFF\xD8jpeg"}},
        {"a part of another type is passed over",
         "--frame\r\nContent-Type: text/plain\r\n\r\nhello\r\n--frame\r\nContent-Type: "
         "image/jpeg\r\n\r\nabc\r\n--frame\r\n",
         {"abc"}},
        {"too large by its length, told before its bytes",
         "--frame\r\nContent-Length: 300\r\n\r\n" + big + "\r\n--frame\r\n\r\nabc\r\n--frame\r\n",
         {"TOO LARGE", "abc"}},
        {"too large by its bytes",
         "--frame\r\n\r\n" + big + big + "\r\n--frame\r\n\r\nabc\r\n--frame\r\n",
         {"TOO LARGE", "abc"}},
        {"the last part waits for its boundary",
         "--frame\r\n\r\nabc\r\n--frame\r\n\r\nde",
         {"abc"}},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), c.stream.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(readAll(c.stream, piece, 200), c.parts);
        }
    }
}

TEST(MultipartReader, StartsOverForANewAnswer) {
    MultipartReader reader(1000);
    reader.feed("--one\r\n\r\nhalf a pic");
    reader.reset();
    const QList<MultipartReader::Part> parts = reader.feed("--two\r\n\r\nabc\r\n--two\r\n");
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].body, "abc");
}

TEST(DroppedFrames, TellsTheFirstDropAtOnceAndTheRestAsCountsAfterAQuietSpell) {
    DroppedFrames drops(300);
    QSignalSpy told(&drops, &DroppedFrames::dropped);
    const auto broken = [](const char* reason) {
        return FrameDrop{FrameDrop::Kind::Broken, QString::fromLatin1(reason)};
    };
    drops.add(broken("first"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][1].toInt(), 1);
    EXPECT_EQ(told[0][2].toString(), u"first");
    drops.add(broken("second"));
    drops.add(FrameDrop{FrameDrop::Kind::TooLarge, QString()});
    drops.add(broken("third"));
    EXPECT_EQ(told.size(), 1) << "nothing more during the quiet spell";
    ASSERT_TRUE(told.wait(5000));
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[1][0].value<FrameDrop::Kind>(), FrameDrop::Kind::Broken);
    EXPECT_EQ(told[1][1].toInt(), 2);
    EXPECT_EQ(told[1][2].toString(), u"third");
    EXPECT_EQ(told[2][0].value<FrameDrop::Kind>(), FrameDrop::Kind::TooLarge);
    EXPECT_EQ(told[2][1].toInt(), 1);
    // A drop during the next quiet spell waits for it, or for a flush.
    drops.add(broken("fourth"));
    EXPECT_EQ(told.size(), 3);
    drops.flush();
    ASSERT_EQ(told.size(), 4);
    EXPECT_EQ(told[3][2].toString(), u"fourth");
    drops.flush();
    EXPECT_EQ(told.size(), 4) << "nothing left to tell";
}

} // namespace
