#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The newest encoded stream part, shared by every stream client. A client that has sent a part
// asks for the next one: it gets the newest part if one came after its last, else it waits
// (its wake function runs once on the next publish). A slow client thus skips parts and never
// holds more than the one it is sending. Thread-safe: parts are published by the encoder and
// read by the server's threads.
class StreamHub {
public:
    struct Part {
        quint64 number = 0;
        QByteArray bytes;
    };
    using Wake = std::function<void()>;

    // A new part for every client; wakes the waiting ones.
    void publish(QByteArray bytes);
    // The last part again under a new number (the camera sends nothing, the stream goes on).
    void republish();
    // The newest part when it is newer than `after`. Otherwise, unless the hub is closed (then
    // `ended` is set), `wait` runs under the hub's lock (a server suspends the connection there,
    // so no publish can slip in between), `wake` is kept for the next publish, and the result is
    // null.
    std::shared_ptr<const Part> next(quint64 after, const Wake& wait, Wake wake, bool& ended);
    // Ends the stream: every waiting client is woken, and next() returns null without waiting.
    void close();
    void reopen();
    bool closed() const;
    // Clients waiting now.
    std::size_t waiting() const;

private:
    void wakeAll(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::shared_ptr<const Part> newest_;
    quint64 number_ = 0;
    std::vector<Wake> waiting_;
    bool closed_ = false;
};
