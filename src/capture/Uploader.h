#pragma once

#include <QString>

// The picture one capture hands on after the local save, with the remote base name the namer
// made for it. remoteBase and remoteExtension may be "+"-separated lists, one entry per server.
struct CapturedPicture {
    QString folder; // the image folder, ending in "/"
    QString localBase;
    QString localExtension;
    QString remoteBase;
    QString remoteExtension;

    QString localName() const { return localBase + localExtension; }
    QString localFile() const { return folder + localName(); }
};

// Sends a saved picture on after the local save. upload() never throws: failures are reported
// by the implementation itself. It returns true when the implementation has taken the local
// file over (a queue that still has to send it, and deletes it itself when local pictures are
// not kept); false leaves the keep-or-delete step to the capture.
class Uploader {
public:
    virtual ~Uploader() = default;
    // Just before the picture takes its name (its `size` bytes flushed beside it): what must
    // know of it whatever moment the process is killed later is written down now.
    virtual void record(const CapturedPicture& picture, qint64 size) {
        (void)picture;
        (void)size;
    }
    // The picture recorded last could not take its name after all.
    virtual void forget(const CapturedPicture& picture) { (void)picture; }
    virtual bool upload(const CapturedPicture& picture) = 0;
};
