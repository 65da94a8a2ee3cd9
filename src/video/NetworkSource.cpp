#include "NetworkSource.h"

#include "GstSupport.h"

#include <QByteArray>
#include <QMutex>
#include <atomic>

namespace {

// What the server of an HTTP camera sends, learnt from its Content-Type.
enum class HttpAnswer { Unknown, Stream, Snapshot, Refused };

// The state of one source bin, shared with its streaming threads.
struct SourceState {
    GstElement* bin = nullptr;
    GstPad* ghost = nullptr;
    GstElement* decoder = nullptr;
    // HTTP: the stream's demuxer and the JPEG decoder, linked once the answer's type is known.
    GstElement* demuxer = nullptr;
    GstElement* jpegDecoder = nullptr;
    std::atomic<HttpAnswer> answer{HttpAnswer::Unknown};
    // A snapshot's bytes, collected until the end of the answer; touched by one streaming
    // thread at a time.
    QByteArray picture;
    // Whether the first bytes of an answer were seen.
    std::atomic<bool> decided{false};
};

constexpr const char* kStateKey = "lumivo-network-source";

void postError(GstElement* element, GQuark domain, gint code, const QString& text) {
    GError* error = g_error_new_literal(domain, code, text.toUtf8().constData());
    gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
    g_error_free(error);
}

QString capsName(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString name;
    if (caps && gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        name = QString::fromUtf8(gst_structure_get_name(s));
        if (const char* media = gst_structure_get_string(s, "media"))
            name += u'/' + QString::fromUtf8(media);
    }
    if (caps)
        gst_caps_unref(caps);
    return name;
}

// Links a pad nobody wants to a fakesink in the bin, so its data does not stop the stream.
void discard(GstElement* bin, GstPad* pad) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// The decoder's first video pad becomes the bin's pad (again after each restart).
void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* state = static_cast<SourceState*>(data);
    if (!capsName(pad).startsWith(u"video/x-raw")) {
        discard(state->bin, pad);
        return;
    }
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(state->ghost));
    if (target) {
        gst_object_unref(target);
        discard(state->bin, pad);
        return;
    }
    gst_ghost_pad_set_target(GST_GHOST_PAD(state->ghost), pad);
}

// rtspsrc offers one pad per stream: the first video stream goes to the decoder.
void onRtspPad(GstElement*, GstPad* pad, gpointer data) {
    auto* state = static_cast<SourceState*>(data);
    GstPad* decoderSink = gst_element_get_static_pad(state->decoder, "sink");
    const bool video = capsName(pad).endsWith(u"/video");
    if (video && !gst_pad_is_linked(decoderSink))
        gst_pad_link(pad, decoderSink);
    else
        discard(state->bin, pad);
    gst_object_unref(decoderSink);
}

// Links the HTTP source to what its answer needs: the multipart demuxer for a stream, the JPEG
// decoder straight for a picture. Runs on the streaming thread before the answer's data pass.
void linkHttpSource(GstPad* sourcePad, GstElement* next) {
    GstPad* wanted = gst_element_get_static_pad(next, "sink");
    GstPad* peer = gst_pad_get_peer(sourcePad);
    if (peer != wanted) {
        if (peer)
            gst_pad_unlink(sourcePad, peer);
        gst_pad_link(sourcePad, wanted);
    }
    if (peer)
        gst_object_unref(peer);
    gst_object_unref(wanted);
}

// The demuxer's picture pad feeds the JPEG decoder.
void onDemuxedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* state = static_cast<SourceState*>(data);
    GstPad* sink = gst_element_get_static_pad(state->jpegDecoder, "sink");
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    else
        discard(state->bin, pad);
    gst_object_unref(sink);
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
HttpAnswer answerOf(const uchar* data, gsize size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return HttpAnswer::Snapshot;
    gsize i = 0;
    while (i < size && (data[i] == '\r' || data[i] == '\n' || data[i] == ' '))
        ++i;
    if (i + 1 < size && data[i] == '-' && data[i + 1] == '-')
        return HttpAnswer::Stream;
    return HttpAnswer::Refused;
}

// Watches what the HTTP server sends (the source does not tell the answer's type): a multipart
// stream passes to the demuxer; a single JPEG picture is held back until it is known to be
// whole and then goes to the decoder in one piece; anything else is an error of the source.
GstPadProbeReturn onHttpData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<SourceState*>(data);
    GstPadProbeReturn result = GST_PAD_PROBE_PASS;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        // A picture still held at the end of the answer never became whole.
        if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && state->answer == HttpAnswer::Snapshot &&
            !state->picture.isEmpty()) {
            state->picture.clear();
            GstElement* source = GST_ELEMENT(gst_pad_get_parent(pad));
            postError(source, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
                      QStringLiteral("The picture from the camera is incomplete"));
            gst_object_unref(source);
            result = GST_PAD_PROBE_DROP;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && state->answer == HttpAnswer::Refused) {
            result = GST_PAD_PROBE_DROP;
        }
        return result;
    }
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER))
        return result;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_DROP;
    // Each answer starts at offset 0 (the source counts the bytes of one answer).
    if (GST_BUFFER_OFFSET(buffer) == 0 || !state->decided) {
        state->decided = true;
        state->picture.clear();
        state->answer = answerOf(map.data, map.size);
        if (state->answer == HttpAnswer::Snapshot) {
            linkHttpSource(pad, state->jpegDecoder);
        } else if (state->answer == HttpAnswer::Refused) {
            GstElement* source = GST_ELEMENT(gst_pad_get_parent(pad));
            postError(source, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
                      QStringLiteral("The camera answered with neither a JPEG picture nor an "
                                     "MJPEG stream"));
            gst_object_unref(source);
        }
    }
    if (state->answer == HttpAnswer::Snapshot) {
        state->picture.append(reinterpret_cast<const char*>(map.data),
                              static_cast<qsizetype>(map.size));
        result = GST_PAD_PROBE_DROP;
    } else if (state->answer == HttpAnswer::Refused) {
        result = GST_PAD_PROBE_DROP;
    }
    gst_buffer_unmap(buffer, &map);
    // A whole picture goes on in one piece in place of the last part of it.
    if (state->answer == HttpAnswer::Snapshot && isWholeJpeg(state->picture)) {
        GstBuffer* whole = gst_buffer_new_memdup(state->picture.constData(),
                                                 static_cast<gsize>(state->picture.size()));
        state->picture.clear();
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = whole;
        result = GST_PAD_PROBE_PASS;
    }
    return result;
}

void setCredentials(GstElement* element, const NetworkCamera& camera) {
    if (!camera.user.isEmpty())
        g_object_set(element, "user-id", camera.user.toUtf8().constData(), nullptr);
    if (!camera.password.isEmpty())
        g_object_set(element, "user-pw", camera.password.toUtf8().constData(), nullptr);
}

} // namespace

namespace NetworkSource {

GstElement* create(const NetworkCamera& camera, QString& error) {
    GstSupport::ensureInitialised();
    const bool rtsp = camera.scheme() == NetworkCamera::Scheme::Rtsp;
    if (camera.scheme() == NetworkCamera::Scheme::Unsupported) {
        error =
            QStringLiteral("The URL of \"%1\" is neither rtsp:// nor http(s)://").arg(camera.name);
        return nullptr;
    }
    GstElement* source =
        gst_element_factory_make(rtsp ? "rtspsrc" : "souphttpsrc", "NetworkCamera");
    GstElement* decoder = gst_element_factory_make(rtsp ? "decodebin" : "jpegdec", nullptr);
    GstElement* demuxer = rtsp ? nullptr : gst_element_factory_make("multipartdemux", nullptr);
    if (!source || !decoder || (!rtsp && !demuxer)) {
        error = rtsp ? QStringLiteral("GStreamer's RTSP source or decodebin is missing "
                                      "(good and base plugins)")
                     : QStringLiteral("GStreamer's HTTP source, multipartdemux or jpegdec is "
                                      "missing (good plugins)");
        for (GstElement* e : {source, decoder, demuxer})
            if (e)
                gst_object_unref(e);
        return nullptr;
    }
    GstElement* bin = gst_bin_new(nullptr);
    auto* state = new SourceState;
    state->bin = bin;
    state->ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
    gst_element_add_pad(bin, state->ghost);
    g_object_set_data_full(G_OBJECT(bin), kStateKey, state,
                           [](gpointer p) { delete static_cast<SourceState*>(p); });

    const QByteArray url = camera.sourceUrl().toUtf8();
    g_object_set(source, "location", url.constData(), nullptr);
    setCredentials(source, camera);
    gst_bin_add_many(GST_BIN(bin), source, decoder, nullptr);
    if (rtsp) {
        state->decoder = decoder;
        g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecodedPad), state);
        gst_util_set_object_arg(G_OBJECT(source), "protocols", camera.wantsUdp() ? "udp" : "tcp");
        // A stalled stream is noticed by the graph after 5 s; the source gives up as soon.
        g_object_set(source, "latency", 200u, "tcp-timeout", G_GUINT64_CONSTANT(5000000), "timeout",
                     G_GUINT64_CONSTANT(5000000), nullptr);
        g_signal_connect(source, "pad-added", G_CALLBACK(onRtspPad), state);
    } else {
        state->demuxer = demuxer;
        state->jpegDecoder = decoder;
        gst_bin_add(GST_BIN(bin), demuxer);
        g_signal_connect(demuxer, "pad-added", G_CALLBACK(onDemuxedPad), state);
        GstPad* decoded = gst_element_get_static_pad(decoder, "src");
        gst_ghost_pad_set_target(GST_GHOST_PAD(state->ghost), decoded);
        gst_object_unref(decoded);
        // Its own read time-out lies beyond the graph's 5 s, so a stall is reported as one.
        g_object_set(source, "is-live", TRUE, "timeout", 15u, "retries", 0, nullptr);
        // Linked to the demuxer until the answer's type tells otherwise: an unlinked pad would
        // not show its caps to the probe.
        gst_element_link(source, demuxer);
        GstPad* pad = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          onHttpData, state, nullptr);
        gst_object_unref(pad);
    }
    return bin;
}

bool isSnapshot(GstElement* bin) {
    const auto* state =
        static_cast<const SourceState*>(g_object_get_data(G_OBJECT(bin), kStateKey));
    return state && state->answer == HttpAnswer::Snapshot;
}

} // namespace NetworkSource
