#include "NetworkSource.h"

#include "FrameDrop.h"
#include "GstSupport.h"
#include "HttpPictureReader.h"
#include "JpegCheck.h"

#include <QByteArray>

namespace {

// The state of one source bin, shared with its streaming threads.
struct SourceState {
    GstElement* bin = nullptr;
    GstPad* ghost = nullptr;
    GstElement* decoder = nullptr;
    // HTTP: the element that reads the server's answer.
    GstElement* reader = nullptr;
};

constexpr const char* kStateKey = "lumivo-network-source";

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

// An RTP/JPEG frame that is not whole and clean is dropped before the JPEG decoder, which
// would conceal the damage.
GstPadProbeReturn onRtspJpeg(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_DROP;
    const QString problem = JpegCheck::problem(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    if (problem.isEmpty())
        return GST_PAD_PROBE_PASS;
    GstElement* decoder = GST_ELEMENT(gst_pad_get_parent(pad));
    FrameDrop::post(decoder, FrameDrop::Kind::Broken, problem);
    gst_object_unref(decoder);
    return GST_PAD_PROBE_DROP;
}

void onDecodebinElement(GstBin*, GstBin*, GstElement* element, gpointer) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "jpegdec") != 0)
        return;
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onRtspJpeg, nullptr, nullptr);
    gst_object_unref(sink);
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
    if (!source || !decoder) {
        error = rtsp ? QStringLiteral("GStreamer's RTSP source or decodebin is missing "
                                      "(good and base plugins)")
                     : QStringLiteral("GStreamer's HTTP source or jpegdec is missing (good "
                                      "plugins)");
        for (GstElement* e : {source, decoder})
            if (e)
                gst_object_unref(e);
        return nullptr;
    }
    GstElement* bin = gst_bin_new(nullptr);
    auto* state = new SourceState;
    state->bin = bin;
    state->decoder = decoder;
    state->ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
    gst_element_add_pad(bin, state->ghost);
    g_object_set_data_full(G_OBJECT(bin), kStateKey, state,
                           [](gpointer p) { delete static_cast<SourceState*>(p); });

    const QByteArray url = camera.sourceUrl().toUtf8();
    g_object_set(source, "location", url.constData(), nullptr);
    setCredentials(source, camera);
    gst_bin_add_many(GST_BIN(bin), source, decoder, nullptr);
    if (rtsp) {
        g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecodedPad), state);
        g_signal_connect(decoder, "deep-element-added", G_CALLBACK(onDecodebinElement), nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "protocols", camera.wantsUdp() ? "udp" : "tcp");
        // A stalled stream is noticed by the graph after 5 s; the source gives up as soon.
        g_object_set(source, "latency", 200u, "tcp-timeout", G_GUINT64_CONSTANT(5000000), "timeout",
                     G_GUINT64_CONSTANT(5000000), nullptr);
        g_signal_connect(source, "pad-added", G_CALLBACK(onRtspPad), state);
    } else {
        state->reader = HttpPictureReader::create();
        gst_bin_add(GST_BIN(bin), state->reader);
        gst_element_link_many(source, state->reader, decoder, nullptr);
        GstPad* decoded = gst_element_get_static_pad(decoder, "src");
        gst_ghost_pad_set_target(GST_GHOST_PAD(state->ghost), decoded);
        gst_object_unref(decoded);
        // Its own read time-out lies beyond the graph's 5 s, so a stall is reported as one.
        g_object_set(source, "is-live", TRUE, "timeout", 15u, "retries", 0, nullptr);
    }
    return bin;
}

bool isSnapshot(GstElement* bin) {
    const auto* state =
        static_cast<const SourceState*>(g_object_get_data(G_OBJECT(bin), kStateKey));
    return state && HttpPictureReader::isSnapshot(state->reader);
}

} // namespace NetworkSource
