#include "FrameDrop.h"

namespace {

constexpr const char* kMessageName = "lumivo-frame-dropped";

} // namespace

void FrameDrop::post(GstElement* element, Kind kind, const QString& reason) {
    GstStructure* s =
        gst_structure_new(kMessageName, "too-large", G_TYPE_BOOLEAN, kind == Kind::TooLarge,
                          "reason", G_TYPE_STRING, reason.toUtf8().constData(), nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), s));
}

std::optional<FrameDrop> FrameDrop::from(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT ||
        !gst_message_has_name(message, kMessageName))
        return std::nullopt;
    const GstStructure* s = gst_message_get_structure(message);
    gboolean tooLarge = FALSE;
    gst_structure_get_boolean(s, "too-large", &tooLarge);
    FrameDrop drop;
    drop.kind = tooLarge ? Kind::TooLarge : Kind::Broken;
    drop.reason = QString::fromUtf8(gst_structure_get_string(s, "reason"));
    return drop;
}
