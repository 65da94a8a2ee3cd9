#include "FrameConverter.h"

FrameConverter::~FrameConverter() {
    if (converter_)
        gst_video_converter_free(converter_);
    if (buffer_)
        gst_buffer_unref(buffer_);
}

bool FrameConverter::prepare(const GstVideoInfo& in, const QSize& size) {
    if (converter_ && gst_video_info_is_equal(&in, &in_) && size.width() == out_.width &&
        size.height() == out_.height)
        return true;
    if (converter_)
        gst_video_converter_free(converter_);
    converter_ = nullptr;
    if (buffer_)
        gst_buffer_unref(buffer_);
    buffer_ = nullptr;
    gst_video_info_init(&out_);
    if (!gst_video_info_set_format(&out_, GST_VIDEO_FORMAT_BGRx, guint(size.width()),
                                   guint(size.height())))
        return false;
    // The converter changes pixels only: the timing of the frames stays theirs.
    out_.fps_n = in.fps_n;
    out_.fps_d = in.fps_d;
    out_.par_n = in.par_n;
    out_.par_d = in.par_d;
    out_.interlace_mode = in.interlace_mode;
    in_ = in;
    // A picture that is only looked at takes the nearest pixels, as the painter's own scaling
    // does; at the frame's size the options stay those of the pipeline's videoconvert.
    GstStructure* options = nullptr;
    if (size.width() != in.width || size.height() != in.height)
        options = gst_structure_new(
            "options", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD,
            GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_NEAREST, nullptr);
    converter_ = gst_video_converter_new(&in_, &out_, options);
    if (!converter_)
        return false;
    buffer_ = gst_buffer_new_allocate(nullptr, out_.size, nullptr);
    return buffer_ != nullptr;
}

bool FrameConverter::read(GstSample* sample, const QSize& wanted, const Reader& use) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return false;
    bool done = false;
    if (GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_BGRx) {
        use(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
            GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        done = true;
    } else {
        const QSize own(info.width, info.height);
        const QSize size = wanted.isEmpty() ? own : wanted.boundedTo(own);
        QMutexLocker lock(&mutex_);
        GstVideoFrame out;
        if (prepare(info, size) && gst_video_frame_map(&out, &out_, buffer_, GST_MAP_WRITE)) {
            gst_video_converter_frame(converter_, &frame, &out);
            use(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                GST_VIDEO_FRAME_WIDTH(&out), GST_VIDEO_FRAME_HEIGHT(&out),
                GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
            gst_video_frame_unmap(&out);
            done = true;
        }
    }
    gst_video_frame_unmap(&frame);
    return done;
}
