/*
 * Lists the adjustable settings of a V4L2 camera and changes one of them. Each call opens the
 * device node afresh through Node, which closes it on return, so nothing is held between calls.
 * The control id that list() reports is what set() needs to address the same control.
 */
#include "V4l2Controls.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class Node {
public:
    explicit Node(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Node() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Repeats a request that a signal interrupted; any other error gives false, which list() takes
    // as the end of the enumeration.
    template <typename T> bool io(unsigned long request, T* arg) const {
        int r = 0;
        do {
            r = ::ioctl(fd_, request, arg);
        } while (r < 0 && errno == EINTR);
        return r == 0;
    }

private:
    int fd_;
};

} // namespace

QList<V4l2Controls::Control> V4l2Controls::list() const {
    QList<Control> controls;
    const Node node(path_);
    if (!node.ok())
        return controls;
    v4l2_queryctrl q{};
    // With this flag the driver answers with the next control above the given id, so starting from
    // 0 finds the first.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (node.io(VIDIOC_QUERYCTRL, &q)) {
        const bool usable = !(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
        if (usable && (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN ||
                       q.type == V4L2_CTRL_TYPE_MENU)) {
            Control c;
            c.id = q.id;
            c.name = QString::fromUtf8(reinterpret_cast<const char*>(q.name));
            c.kind = q.type == V4L2_CTRL_TYPE_INTEGER   ? Kind::Integer
                     : q.type == V4L2_CTRL_TYPE_BOOLEAN ? Kind::Boolean
                                                        : Kind::Menu;
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            c.step = q.step > 0 ? q.step : 1;
            v4l2_control value{};
            value.id = q.id;
            // A control whose value cannot be read is still listed, with its default.
            c.value = node.io(VIDIOC_G_CTRL, &value) ? value.value : q.default_value;
            if (c.kind == Kind::Menu) {
                for (int i = q.minimum; i <= q.maximum; ++i) {
                    v4l2_querymenu m{};
                    m.id = q.id;
                    m.index = static_cast<__u32>(i);
                    // Menus may have gaps: an index the driver refuses is skipped, so each text is
                    // stored with its own index.
                    if (node.io(VIDIOC_QUERYMENU, &m))
                        c.menu.append(
                            {i, QString::fromUtf8(reinterpret_cast<const char*>(m.name))});
                }
            }
            controls.append(c);
        }
        // The driver has replaced q.id with the id it found; without the flag the same control
        // would be returned again and the loop would not end.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool V4l2Controls::set(quint32 id, int value) const {
    const Node node(path_);
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return node.ok() && node.io(VIDIOC_S_CTRL, &c);
}
