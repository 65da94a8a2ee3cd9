#pragma once

#include <QString>

// Sends a saved picture on after the local save. upload() returns when every transfer has
// ended and never throws: failures are reported by the implementation itself.
class Uploader {
public:
    virtual ~Uploader() = default;
    virtual void upload(const QString& folder, const QString& localBase,
                        const QString& localExtension, const QString& ftpBase,
                        const QString& ftpExtensions) = 0;
};
