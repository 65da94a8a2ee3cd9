#include "CurlWorker.h"

#include <sys/socket.h>
#include <unistd.h>

CurlWorker::CurlWorker() : multi_(curl_multi_init()) {}

CurlWorker::~CurlWorker() {
    close();
}

void CurlWorker::close() {
    // Shutting the connection first makes libcurl's farewell (an FTP QUIT) fail at once instead
    // of waiting for a server that may no longer answer; the cleanup closes the sockets through
    // onCloseSocket while the set still exists.
    if (lastSocket_ != CURL_SOCKET_BAD)
        ::shutdown(lastSocket_, SHUT_RDWR);
    lastSocket_ = CURL_SOCKET_BAD;
    if (multi_)
        curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

void CurlWorker::attach(CURL* handle, std::function<void()> socketOpened) {
    socketOpened_ = std::move(socketOpened);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlWorker::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &abort_);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &CurlWorker::onOpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &CurlWorker::onCloseSocket);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
}

CURLcode CurlWorker::perform(CURL* handle) {
    constexpr int kLongestWaitMs = 5;
    if (!multi_ || curl_multi_add_handle(multi_, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode done = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            done = CURLE_FAILED_INIT;
            break;
        }
        if (running && curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK) {
            done = CURLE_FAILED_INIT;
            break;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            done = message->data.result;
    // Only while the handle belongs to the multi handle does libcurl tell the socket.
    lastSocket_ = CURL_SOCKET_BAD;
    curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &lastSocket_);
    curl_multi_remove_handle(multi_, handle);
    return done;
}

void CurlWorker::cancel() {
    abort_ = true;
    QMutexLocker lock(&socketsLock_);
    for (curl_socket_t s : std::as_const(sockets_))
        ::shutdown(s, SHUT_RDWR);
}

curl_socket_t CurlWorker::onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* w = static_cast<CurlWorker*>(user);
    const curl_socket_t fd =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD)
        return fd;
    if (w->socketOpened_)
        w->socketOpened_();
    QMutexLocker lock(&w->socketsLock_);
    w->sockets_.insert(fd);
    return fd;
}

int CurlWorker::onCloseSocket(void* user, curl_socket_t fd) {
    auto* w = static_cast<CurlWorker*>(user);
    {
        QMutexLocker lock(&w->socketsLock_);
        w->sockets_.remove(fd);
    }
    return ::close(fd);
}

int CurlWorker::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic_bool*>(user)->load() ? 1 : 0;
}
