#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Splits the body of a multipart/x-mixed-replace answer (an MJPEG camera's stream) into its
// parts as the bytes arrive. The boundary is learnt from the first line; a part ends where the
// next boundary line begins, whatever its Content-Length says (a camera that cuts a frame short
// still sends the boundary). At most `limit` bytes of one part are held: a larger part (by its
// Content-Length or by what has come of it) is reported once and skipped up to the next
// boundary, so a camera's memory use stays bounded whatever it sends.
class MultipartReader {
public:
    struct Part {
        // The part's bytes; empty for a part that was too large.
        QByteArray body;
        bool tooLarge = false;
    };

    explicit MultipartReader(qsizetype limit) : limit_(limit) {}

    // Takes the next bytes of the body; returns the parts they completed, in order, and a
    // report for each part that outgrew the limit. Parts of another type than image/jpeg
    // (as their Content-Type says) are left out.
    QList<Part> feed(QByteArrayView bytes);
    // Starts over, for a new answer.
    void reset();

private:
    enum class State { Boundary, Headers, Body, Skip };
    // Each step returns whether it can go on with the bytes held.
    bool readBoundary();
    bool readHeader(QList<Part>& out);
    void enterBody(QList<Part>& out);
    bool takeBody(QList<Part>& out);
    bool skip();

    qsizetype limit_;
    State state_ = State::Boundary;
    QByteArray buffer_;
    // "\n--boundary": where a part ends.
    QByteArray delimiter_;
    // Where the search for the delimiter goes on in buffer_.
    qsizetype scanned_ = 0;
    // What the current part's headers said: a JPEG picture, a Content-Length over the limit.
    bool wanted_ = true;
    bool announcedTooLarge_ = false;
};
