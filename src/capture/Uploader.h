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

// Sends a saved picture on after the local save. upload() returns when every transfer has
// ended and never throws: failures are reported by the implementation itself.
class Uploader {
public:
    virtual ~Uploader() = default;
    virtual void upload(const CapturedPicture& picture) = 0;
};
