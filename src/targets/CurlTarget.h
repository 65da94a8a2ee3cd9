#pragma once

#include "capture/UploadTarget.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <curl/curl.h>

class Clock;
class Logger;
struct Settings;

// What the SFTP and S3 targets share: one libcurl transfer at a time, run off the interface
// thread while a nested event loop waits for it; cancel() ends it from the Exit path; the report
// of each step through the log, the status line and the message strip, as the FTP upload
// reports. Settings are read at each use.
class CurlTarget : public QObject, public UploadTarget {
    Q_OBJECT
public:
    CurlTarget(const Settings& settings, Logger& logger, const Clock& clock,
               QObject* parent = nullptr);

    bool stillExecuting() const override { return running_; }
    void cancel() override { cancelled_ = true; }
    void setFtpErrorMessage(const QString& text) { ftpErrorMessage_ = text; }

signals:
    // The whole text of the status line: the time followed by the step's text.
    void statusLine(const QString& text);
    void picMessage(const QString& text);

protected:
    // A transfer's handle and its list of commands or headers, freed together.
    struct Handle {
        CURL* handle = nullptr;
        curl_slist* list = nullptr;
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() {
            close();
            curl_slist_free_all(list);
        }
        // Ends the connection libcurl keeps after a transfer (an SSH session's goodbye to the
        // server) now rather than when the handle goes.
        void close() {
            if (handle)
                curl_easy_cleanup(handle);
            handle = nullptr;
        }
    };

    struct Outcome {
        CURLcode code = CURLE_OK;
        long response = 0;
        QString error; // libcurl's description, empty when code is CURLE_OK
    };

    // Runs the prepared handle to its end; the event loop runs meanwhile. The handle gets the
    // time-outs (FTPTimeout for the connection and for a stalled transfer), the cancel hook and
    // an error buffer.
    Outcome perform(CURL* handle);
    void status(const QString& text);
    void log(const QString& text);
    // The failure path of an upload: "[ERROR] " + description in the log, the message strip,
    // the status line. Returns the result to hand back.
    UploadResult fail(const QString& description);
    // The success path: the connection ended first, then "<name> <kind> Upload OK" on the
    // status line and "Connection closed" in the log. Returns the result to hand back.
    UploadResult succeed(Handle& connection, const QString& remoteName, const QString& kind);

    const Settings& settings_;
    Logger& logger_;
    const Clock& clock_;

private:
    std::atomic_bool cancelled_ = false;
    bool running_ = false;
    QString ftpErrorMessage_ = QStringLiteral("FTP Error, see Log!");
};
