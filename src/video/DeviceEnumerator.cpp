/*
 * Collects the cameras the program can use and makes a GStreamer source element for a chosen one.
 * Devices() takes the local cameras, either test entries from the environment or what a
 * GstDeviceMonitor reports, and appends the network cameras it is given. A VideoDevice holds a
 * GstDevice, a NetworkCamera or neither, and the last case is a test camera; createSource(),
 * formats() and isPresent() branch on that. The environment is read again at each call, so the
 * test list can change while the program runs.
 */
#include "DeviceEnumerator.h"

#include "GstSupport.h"
#include "NetworkSource.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Test cameras offer the usual webcam sizes.
FormatList testFormats() {
    FormatList list;
    for (const QString& pixel : {QStringLiteral("YUY2"), QStringLiteral("BGRx")}) {
        for (const auto& [w, h] : {std::pair{640, 480}, {320, 240}, {1280, 720}, {1920, 1080}}) {
            // The loops give 2 x 4 x 2 = 16 formats, YUY2 640x480 at 30/1 first.
            for (const int fps : {30, 15})
                list.append(VideoFormat{pixel, w, h, fps, 1});
        }
    }
    return list;
}

// Reads one caps structure into list entries. A width or height given as a range is no int, so the
// getter fails and the structure adds nothing. A rate list such as {30/1, 15/1} adds one entry for
// each fraction.
void appendFixed(FormatList& list, const GstStructure* s) {
    VideoFormat f;
    const char* name = gst_structure_get_name(s);
    if (g_str_equal(name, "image/jpeg"))
        f.pixelFormat = QStringLiteral("MJPG");
    else if (!g_str_equal(name, "video/x-raw"))
        return;
    else if (const char* format = gst_structure_get_string(s, "format"))
        f.pixelFormat = QString::fromUtf8(format);
    else
        return; // a list of pixel formats: offered through its fixed entries
    if (!gst_structure_get_int(s, "width", &f.width) ||
        !gst_structure_get_int(s, "height", &f.height))
        return;
    const GValue* rate = gst_structure_get_value(s, "framerate");
    // A missing rate or a range of rates is no fraction: the entry is still added, with the rate a
    // fresh VideoFormat has.
    auto add = [&](const GValue* v) {
        VideoFormat g = f;
        if (v && GST_VALUE_HOLDS_FRACTION(v)) {
            g.fpsNumerator = gst_value_get_fraction_numerator(v);
            g.fpsDenominator = gst_value_get_fraction_denominator(v);
        }
        // Structures can differ in fields that are not read here and would then repeat a format.
        if (!list.contains(g))
            list.append(g);
    };
    if (rate && GST_VALUE_HOLDS_LIST(rate)) {
        for (guint i = 0; i < gst_value_list_get_size(rate); ++i)
            add(gst_value_list_get_value(rate, i));
    } else {
        add(rate);
    }
}

// The first of `keys` that the device's properties hold, as text; empty when none does.
QString deviceProperty(GstDevice* device, std::initializer_list<const char*> keys,
                       const char* prefix = "") {
    GstStructure* props = gst_device_get_properties(device);
    if (!props)
        return QString();
    QString value;
    for (const char* key : keys) {
        const char* v = gst_structure_get_string(props, key);
        // The text belongs to `props`, so it is copied before the structure is freed. A value
        // without the prefix does not end the search: "v4l2:/dev/video0" fails "/dev/" and the
        // next key is tried.
        if (v && g_str_has_prefix(v, prefix)) {
            value = QString::fromUtf8(v);
            break;
        }
    }
    gst_structure_free(props);
    return value;
}

// A variable that is set but empty counts as set, which gives no local cameras instead of the
// system's.
bool testDevicesSet() {
    return qEnvironmentVariableIsSet("LUMIVO_TEST_DEVICES_FILE") ||
           qEnvironmentVariableIsSet("LUMIVO_TEST_DEVICES");
}

// The test cameras present now, each "name" or "name=pattern" (a videotestsrc pattern); the
// file is read anew on every call, so that a test can take a camera away and bring it back.
QStringList testDeviceEntries() {
    QString list = qEnvironmentVariable("LUMIVO_TEST_DEVICES");
    // The file takes precedence over the list variable; one that cannot be opened gives an empty
    // list.
    if (qEnvironmentVariableIsSet("LUMIVO_TEST_DEVICES_FILE")) {
        QFile file(qEnvironmentVariable("LUMIVO_TEST_DEVICES_FILE"));
        list = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A "\r\n" line end yields an empty part between its two characters, which SkipEmptyParts
    // drops. Spaces around a name are kept.
    static const QRegularExpression separators(QStringLiteral("[;\\r\\n]"));
    return list.split(separators, Qt::SkipEmptyParts);
}

QString entryName(const QString& entry) {
    return entry.section(u'=', 0, 0);
}

QStringList testDeviceNames() {
    QStringList names;
    for (const QString& entry : testDeviceEntries())
        names << entryName(entry);
    return names;
}

} // namespace

VideoDevice VideoDevice::testDevice(const QString& entry) {
    // Takes everything after the first "=", so later ones stay in the pattern: "A=x?b=c" gives
    // "x?b=c".
    const QString pattern = entry.section(u'=', 1);
    if (pattern.contains(QStringLiteral("://")))
        return network(NetworkCamera::fromUrl(entryName(entry), pattern));
    VideoDevice d;
    d.name_ = entryName(entry);
    d.testPattern_ = pattern;
    return d;
}

VideoDevice VideoDevice::network(const NetworkCamera& camera) {
    VideoDevice d;
    d.name_ = camera.name;
    // Copies of the device share this one read-only camera.
    d.network_ = std::make_shared<const NetworkCamera>(camera);
    return d;
}

VideoDevice VideoDevice::fromGst(GstDevice* device) {
    VideoDevice d;
    gchar* name = gst_device_get_display_name(device);
    d.name_ = QString::fromUtf8(name);
    g_free(name);
    // Adopts the caller's reference without adding one; the last copy of the device releases it.
    d.device_.reset(device, [](GstDevice* p) { gst_object_unref(p); });
    return d;
}

// Just the network branch writes `error`; a null result for a local or test camera leaves it
// untouched.
GstElement* VideoDevice::createSource(QString* error) const {
    GstSupport::ensureInitialised();
    if (network_) {
        QString why;
        GstElement* source = NetworkSource::create(*network_, why);
        if (error)
            *error = why;
        return source;
    }
    if (device_)
        return gst_device_create_element(device_.get(), nullptr);
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    if (src) {
        // A live source paces its frames by the clock as a camera does, instead of making them as
        // fast as they are taken.
        g_object_set(src, "is-live", TRUE, nullptr);
        // The pattern is text, which gst_util_set_object_arg() turns into the property's enum
        // value; without one the element keeps its default.
        if (!testPattern_.isEmpty())
            gst_util_set_object_arg(G_OBJECT(src), "pattern", testPattern_.toUtf8().constData());
    }
    return src;
}

FormatList VideoDevice::formats() const {
    if (network_)
        return {};
    if (!device_)
        return testFormats();
    FormatList list;
    const GstSupport::Caps caps(gst_device_get_caps(device_.get()));
    if (!caps)
        return list;
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i)
        appendFixed(list, gst_caps_get_structure(caps.get(), i));
    return list;
}

QString VideoDevice::devicePath() const {
    if (!device_)
        return QString();
    // The prefix keeps out paths that are not device nodes, since isPresent() checks the result as
    // a file.
    return deviceProperty(device_.get(), {"api.v4l2.path", "device.path", "object.path"}, "/dev/");
}

QString VideoDevice::busInfo() const {
    if (!device_)
        return QString();
    return deviceProperty(device_.get(), {"v4l2.device.bus_info", "api.v4l2.cap.bus_info"});
}

bool VideoDevice::isSameCamera(const VideoDevice& other) const {
    if (name_ != other.name_ || isTest() != other.isTest())
        return false;
    // A network camera matches by name and URL, and never matches a local one.
    if (network_ || other.network_)
        return network_ && other.network_ && network_->url == other.network_->url;
    const QString here = busInfo();
    const QString there = other.busInfo();
    // An unknown place on either side leaves the name to decide: "" against "usb-2" matches,
    // "usb-1" against "usb-2" does not. Test cameras have no bus information, so they match by
    // name alone.
    return here.isEmpty() || there.isEmpty() || here == there;
}

namespace DeviceEnumerator {

namespace {

QList<VideoDevice> localDevices() {
    QList<VideoDevice> devices;
    if (testDevicesSet()) {
        for (const QString& entry : testDeviceEntries())
            devices.append(VideoDevice::testDevice(entry));
        return devices;
    }
    GstSupport::ensureInitialised();
    const GstSupport::Object<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // A monitor that cannot start gives an empty list, the same result as no cameras.
    if (!gst_device_monitor_start(monitor.get()))
        return devices;
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = list; l; l = l->next)
        devices.append(VideoDevice::fromGst(GST_DEVICE(l->data)));
    g_list_free(list); // the devices' references now belong to the VideoDevice objects
    gst_device_monitor_stop(monitor.get());
    return devices;
}

} // namespace

QList<VideoDevice> Devices(const QList<NetworkCamera>& network) {
    QList<VideoDevice> devices = localDevices();
    for (const NetworkCamera& camera : network)
        devices.append(VideoDevice::network(camera));
    return devices;
}

bool isPresent(const VideoDevice& device) {
    if (device.networkCamera())
        return true;
    // Reads the test entries anew and compares names alone, so a changed pattern does not make the
    // camera absent.
    if (device.isTest())
        return testDeviceNames().contains(device.Name());
    const QString node = device.devicePath();
    // Without a known node there is nothing to check, so the camera counts as present.
    return node.isEmpty() || QFileInfo::exists(node);
}

} // namespace DeviceEnumerator
