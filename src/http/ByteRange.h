#pragma once

#include <QByteArray>

// One "Range: bytes=…" request header against a file of `size` bytes (RFC 9110): a single
// range is served as a part; several ranges, or a header that is not understood, are served as
// the whole file; a range that starts past the end is unsatisfiable.
struct ByteRange {
    qint64 first = 0;
    qint64 length = 0;
    bool partial = false;
    bool unsatisfiable = false;

    static ByteRange parse(const QByteArray& header, qint64 size);
};
