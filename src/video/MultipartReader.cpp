#include "MultipartReader.h"

namespace {

// A boundary line or a part's headers longer than this are no multipart framing.
constexpr qsizetype kLongestLine = 4096;
constexpr qsizetype kLongestHeaders = 16384;
// A part that grows past this gets room for the whole limit at once, so that growing it on to
// the limit never holds an old and a new copy of it side by side.
constexpr qsizetype kRoomFrom = 1024 * 1024;
constexpr qsizetype kRoomAbove = 1024 * 1024;

bool startsJpeg(QByteArrayView bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

} // namespace

void MultipartReader::reset() {
    state_ = State::Boundary;
    buffer_.clear();
    delimiter_.clear();
    scanned_ = 0;
    wanted_ = true;
    announcedTooLarge_ = false;
}

QList<MultipartReader::Part> MultipartReader::feed(QByteArrayView bytes) {
    buffer_.append(bytes);
    QList<Part> out;
    bool more = true;
    while (more) {
        switch (state_) {
        case State::Boundary:
            more = readBoundary();
            break;
        case State::Headers:
            more = readHeader(out);
            break;
        case State::Body:
            more = takeBody(out);
            break;
        case State::Skip:
            more = skip();
            break;
        }
    }
    return out;
}

bool MultipartReader::readBoundary() {
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) {
        if (buffer_.size() > kLongestLine)
            buffer_.clear();
        return false;
    }
    const QByteArray line = buffer_.left(end).trimmed();
    buffer_.remove(0, end + 1);
    // Lines before the first boundary (a preamble, blank lines) are passed over.
    if (!line.startsWith("--"))
        return true;
    if (delimiter_.isEmpty())
        delimiter_ = '\n' + line;
    state_ = State::Headers;
    wanted_ = true;
    announcedTooLarge_ = false;
    return true;
}

bool MultipartReader::readHeader(QList<Part>& out) {
    // A camera that sends no headers starts the picture at once.
    if (startsJpeg(buffer_)) {
        enterBody(out);
        return true;
    }
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) {
        if (buffer_.size() <= kLongestHeaders)
            return false;
        state_ = State::Skip;
        return true;
    }
    const QByteArray line = buffer_.left(end).trimmed();
    buffer_.remove(0, end + 1);
    if (line.isEmpty()) {
        enterBody(out);
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed().toLower();
    if (name == "content-type")
        wanted_ = value.contains("jpeg") || value.contains("jpg");
    else if (name == "content-length")
        announcedTooLarge_ = value.toLongLong() > limit_;
    return true;
}

void MultipartReader::enterBody(QList<Part>& out) {
    scanned_ = 0;
    if (!wanted_) {
        state_ = State::Skip;
    } else if (announcedTooLarge_) {
        // Known to be too large before its first byte: none of it is held.
        out.append(Part{QByteArray(), true});
        state_ = State::Skip;
    } else {
        state_ = State::Body;
    }
}

bool MultipartReader::takeBody(QList<Part>& out) {
    const qsizetype at = delimiter_.isEmpty() ? -1 : buffer_.indexOf(delimiter_, scanned_);
    if (at < 0) {
        scanned_ = std::max<qsizetype>(0, buffer_.size() - delimiter_.size() + 1);
        if (buffer_.size() > limit_) {
            out.append(Part{QByteArray(), true});
            state_ = State::Skip;
            return true;
        }
        if (buffer_.size() > kRoomFrom && buffer_.capacity() < limit_ + kRoomAbove)
            buffer_.reserve(limit_ + kRoomAbove);
        return false;
    }
    state_ = State::Boundary;
    if (at > limit_) {
        buffer_ = buffer_.mid(at + 1);
        out.append(Part{QByteArray(), true});
        return true;
    }
    // The part's bytes keep the buffer's storage; only what follows them is copied.
    QByteArray body = std::move(buffer_);
    buffer_ = body.mid(at + 1);
    body.truncate(at > 0 && body[at - 1] == '\r' ? at - 1 : at);
    out.append(Part{std::move(body), false});
    return true;
}

bool MultipartReader::skip() {
    const qsizetype at = delimiter_.isEmpty() ? -1 : buffer_.indexOf(delimiter_);
    if (at < 0) {
        // Only what may be the start of the next delimiter is kept, in a buffer of its size:
        // the storage a large part grew to goes at once.
        const qsizetype keep =
            std::min(buffer_.size(), std::max<qsizetype>(0, delimiter_.size() - 1));
        buffer_ = buffer_.right(keep);
        return false;
    }
    buffer_ = buffer_.mid(at + 1);
    state_ = State::Boundary;
    return true;
}
