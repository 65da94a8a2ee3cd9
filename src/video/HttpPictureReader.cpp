#include "HttpPictureReader.h"

#include "FrameDrop.h"
#include "JpegCheck.h"
#include "MultipartReader.h"

#include <QByteArray>
#include <atomic>

namespace {

// What the server of an HTTP camera sends, learnt from the first bytes of its answer.
enum class HttpAnswer { Unknown, Stream, Snapshot, Refused };

// The reader's state; touched by the streaming thread, and by the interface thread only while
// the element is not streaming (or, for `answer`, atomically).
struct ReaderState {
    GstPad* sink = nullptr;
    GstPad* src = nullptr;
    std::atomic<HttpAnswer> answer{HttpAnswer::Unknown};
    bool decided = false;
    MultipartReader parts{FrameDrop::kLargestPart};
    // A snapshot's bytes so far, and whether they outgrew the limit.
    QByteArray picture;
    bool pictureTooLarge = false;
    // The decoder is told the format and the segment before the first picture of each start.
    bool announced = false;

    // For a new answer. What the last one was stays known until the new one's first bytes (a
    // snapshot's end of stream may still be on its way to the graph).
    void reset() {
        decided = false;
        parts.reset();
        picture.clear();
        pictureTooLarge = false;
    }
};

struct LumivoHttpPictureReader {
    GstElement parent;
    ReaderState* state;
};

struct LumivoHttpPictureReaderClass {
    GstElementClass parent_class;
};

G_DEFINE_TYPE(LumivoHttpPictureReader, lumivo_http_picture_reader, GST_TYPE_ELEMENT)

GstStaticPadTemplate readerSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate readerSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/jpeg, parsed=(boolean)true"));

void postStreamError(GstElement* element, gint code, const QString& text) {
    GError* error = g_error_new_literal(GST_STREAM_ERROR, code, text.toUtf8().constData());
    gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
    g_error_free(error);
}

// Whether `bytes` hold a whole JPEG picture: its segments walked from the start-of-image marker
// through the compressed data to the end-of-image marker (an end marker inside a segment, such
// as an embedded thumbnail's, does not count).
bool isWholeJpeg(const QByteArray& bytes) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 3 < n) {
        if (d[i] != 0xFF)
            return false;
        const uchar marker = d[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9)
            return true;
        const qsizetype length = (qsizetype(d[i + 2]) << 8) | d[i + 3];
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        // Compressed data: runs until a marker that is neither a stuffed 0xFF nor a restart.
        while (i + 1 < n &&
               !(d[i] == 0xFF && d[i + 1] != 0x00 && (d[i + 1] < 0xD0 || d[i + 1] > 0xD7)))
            ++i;
    }
    return i + 1 < n && d[i] == 0xFF && d[i + 1] == 0xD9;
}

// What the first bytes of an answer are: a JPEG picture begins with its start-of-image marker,
// a multipart stream with its boundary line.
HttpAnswer answerOf(QByteArrayView data) {
    const auto* d = reinterpret_cast<const uchar*>(data.data());
    const qsizetype size = data.size();
    if (size >= 2 && d[0] == 0xFF && d[1] == 0xD8)
        return HttpAnswer::Snapshot;
    qsizetype i = 0;
    while (i < size && (d[i] == '\r' || d[i] == '\n' || d[i] == ' '))
        ++i;
    if (i + 1 < size && d[i] == '-' && d[i + 1] == '-')
        return HttpAnswer::Stream;
    return HttpAnswer::Refused;
}

// Passes a whole, clean picture on to the decoder in a buffer of its own; drops any other.
GstFlowReturn passPicture(GstElement* element, ReaderState& s, QByteArray&& picture) {
    const QString problem =
        JpegCheck::problem(reinterpret_cast<const unsigned char*>(picture.constData()),
                           static_cast<std::size_t>(picture.size()));
    if (!problem.isEmpty()) {
        FrameDrop::post(element, FrameDrop::Kind::Broken, problem);
        return GST_FLOW_OK;
    }
    if (!s.announced) {
        s.announced = true;
        GstCaps* caps = gst_static_pad_template_get_caps(&readerSrcTemplate);
        gst_pad_push_event(s.src, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(s.src, gst_event_new_segment(&segment));
    }
    auto* held = new QByteArray(std::move(picture));
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<char*>(held->constData()),
        static_cast<gsize>(held->size()), 0, static_cast<gsize>(held->size()), held,
        [](gpointer p) { delete static_cast<QByteArray*>(p); });
    return gst_pad_push(s.src, buffer);
}

GstFlowReturn readStream(GstElement* element, ReaderState& s, QByteArrayView bytes) {
    for (MultipartReader::Part& part : s.parts.feed(bytes)) {
        if (part.tooLarge) {
            FrameDrop::post(element, FrameDrop::Kind::TooLarge);
            continue;
        }
        const GstFlowReturn flow = passPicture(element, s, std::move(part.body));
        if (flow != GST_FLOW_OK)
            return flow;
    }
    return GST_FLOW_OK;
}

GstFlowReturn readSnapshot(GstElement* element, ReaderState& s, QByteArrayView bytes) {
    if (s.pictureTooLarge)
        return GST_FLOW_OK;
    if (s.picture.size() + bytes.size() > FrameDrop::kLargestPart) {
        s.picture.clear();
        s.pictureTooLarge = true;
        FrameDrop::post(element, FrameDrop::Kind::TooLarge);
        return GST_FLOW_OK;
    }
    s.picture.append(bytes);
    // The walk through the picture only once its end marker may have come.
    const QByteArrayView tail =
        QByteArrayView(s.picture).last(std::min(s.picture.size(), bytes.size() + 1));
    if (!tail.contains(QByteArrayView("\xFF\xD9", 2)) || !isWholeJpeg(s.picture))
        return GST_FLOW_OK;
    QByteArray whole = std::move(s.picture);
    s.picture.clear();
    return passPicture(element, s, std::move(whole));
}

GstFlowReturn readerChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* element = GST_ELEMENT(parent);
    ReaderState& s = *reinterpret_cast<LumivoHttpPictureReader*>(parent)->state;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const QByteArrayView bytes(map.data, static_cast<qsizetype>(map.size));
    // Each answer starts at offset 0 (the source counts the bytes of one answer).
    if (GST_BUFFER_OFFSET(buffer) == 0 || !s.decided) {
        s.reset();
        s.decided = true;
        s.answer = answerOf(bytes);
        if (s.answer == HttpAnswer::Refused)
            postStreamError(element, GST_STREAM_ERROR_WRONG_TYPE,
                            QStringLiteral("The camera answered with neither a JPEG picture nor "
                                           "an MJPEG stream"));
    }
    GstFlowReturn flow = GST_FLOW_OK;
    if (s.answer == HttpAnswer::Stream)
        flow = readStream(element, s, bytes);
    else if (s.answer == HttpAnswer::Snapshot)
        flow = readSnapshot(element, s, bytes);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return flow;
}

gboolean readerSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* element = GST_ELEMENT(parent);
    ReaderState& s = *reinterpret_cast<LumivoHttpPictureReader*>(parent)->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
        // The source's (a multipart stream of bytes): the decoder is told its own.
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        // A picture still held at the end of the answer never became whole.
        if (s.answer == HttpAnswer::Snapshot && !s.picture.isEmpty()) {
            s.picture.clear();
            postStreamError(element, GST_STREAM_ERROR_DECODE,
                            QStringLiteral("The picture from the camera is incomplete"));
            gst_event_unref(event);
            return TRUE;
        }
        if (s.answer == HttpAnswer::Refused) {
            gst_event_unref(event);
            return TRUE;
        }
        break;
    case GST_EVENT_FLUSH_STOP:
        s.reset();
        s.announced = false;
        break;
    default:
        break;
    }
    return gst_pad_event_default(pad, parent, event);
}

GstStateChangeReturn readerChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        ReaderState& s = *reinterpret_cast<LumivoHttpPictureReader*>(element)->state;
        s.reset();
        s.announced = false;
    }
    return GST_ELEMENT_CLASS(lumivo_http_picture_reader_parent_class)
        ->change_state(element, transition);
}

void readerFinalize(GObject* object) {
    delete reinterpret_cast<LumivoHttpPictureReader*>(object)->state;
    G_OBJECT_CLASS(lumivo_http_picture_reader_parent_class)->finalize(object);
}

void lumivo_http_picture_reader_class_init(LumivoHttpPictureReaderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = readerFinalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    element->change_state = readerChangeState;
    gst_element_class_add_static_pad_template(element, &readerSinkTemplate);
    gst_element_class_add_static_pad_template(element, &readerSrcTemplate);
    gst_element_class_set_static_metadata(
        element, "HTTP camera picture reader", "Codec/Demuxer/Image",
        "Whole, clean JPEG pictures from an HTTP camera's answer", "Lumivo");
}

void lumivo_http_picture_reader_init(LumivoHttpPictureReader* self) {
    self->state = new ReaderState;
    ReaderState& s = *self->state;
    s.sink = gst_pad_new_from_static_template(&readerSinkTemplate, "sink");
    gst_pad_set_chain_function(s.sink, readerChain);
    gst_pad_set_event_function(s.sink, readerSinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), s.sink);
    s.src = gst_pad_new_from_static_template(&readerSrcTemplate, "src");
    gst_pad_use_fixed_caps(s.src);
    gst_element_add_pad(GST_ELEMENT(self), s.src);
}

} // namespace

namespace HttpPictureReader {

GstElement* create() {
    return GST_ELEMENT(g_object_new(lumivo_http_picture_reader_get_type(), nullptr));
}

bool isSnapshot(GstElement* reader) {
    return reader && G_TYPE_CHECK_INSTANCE_TYPE(reader, lumivo_http_picture_reader_get_type()) &&
           reinterpret_cast<LumivoHttpPictureReader*>(reader)->state->answer ==
               HttpAnswer::Snapshot;
}

} // namespace HttpPictureReader
