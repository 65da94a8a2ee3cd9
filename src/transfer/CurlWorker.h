#pragma once

#include <QMutex>
#include <QSet>
#include <atomic>
#include <curl/curl.h>
#include <functional>

// Runs libcurl easy handles to their end, one at a time, through a multi handle of its own on
// the thread that calls perform() (a worker, never the interface thread). The connection a
// transfer leaves is kept for the next one until close(). cancel(), from any thread, ends the
// running transfer at once: the abort flag stops libcurl at its next look and the transfer's
// sockets are shut, so a peer that no longer answers costs no time-out.
class CurlWorker {
public:
    CurlWorker();
    // Closes the kept connection.
    ~CurlWorker();
    CurlWorker(const CurlWorker&) = delete;
    CurlWorker& operator=(const CurlWorker&) = delete;

    // False when libcurl could not make the multi handle.
    bool valid() const { return multi_ != nullptr; }
    // Routes the handle's sockets and progress through this worker (before its first perform);
    // `socketOpened`, when given, runs on the performing thread for each new socket.
    void attach(CURL* handle, std::function<void()> socketOpened = {});
    // Runs the handle to its end on the calling thread; returns libcurl's result. Waits of at
    // most 5 ms: libcurl 7.88 sometimes leaves the passive data connection of an FTP transfer on
    // a reused control connection out of the sockets it waits for, and then sleeps a whole
    // second before it looks again.
    CURLcode perform(CURL* handle);
    // The connection the last transfer left open (CURL_SOCKET_BAD: none).
    curl_socket_t lastSocket() const { return lastSocket_; }
    // Ends the kept connection now (an FTP or SSH session says goodbye to its server).
    void close();

    void cancel();
    // Forgets an earlier cancel(); on the owner's thread before a transfer is handed over, so a
    // cancel() that comes while the worker is about to begin still counts.
    void clearCancel() { abort_ = false; }
    // Whether cancel() was called since clearCancel(); clears it.
    bool takeCancelled() { return abort_.exchange(false); }

private:
    static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address);
    static int onCloseSocket(void* user, curl_socket_t fd);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    CURLM* multi_ = nullptr;
    curl_socket_t lastSocket_ = CURL_SOCKET_BAD;
    std::function<void()> socketOpened_;
    std::atomic_bool abort_ = false;
    QMutex socketsLock_;
    QSet<curl_socket_t> sockets_;
};
