/*
 * Numbers each published part and hands the newest one to clients through next(). One mutex guards
 * the part, its counter, the waiting list and the closed flag.
 */
#include "StreamHub.h"

void StreamHub::publish(QByteArray bytes) {
    std::unique_lock lock(mutex_);
    newest_ = std::make_shared<const Part>(Part{++number_, std::move(bytes)});
    wakeAll(lock);
}

void StreamHub::republish() {
    std::unique_lock lock(mutex_);
    if (!newest_)
        return;
    // The higher number makes the same bytes count as newer for clients that already sent them.
    newest_ = std::make_shared<const Part>(Part{++number_, newest_->bytes});
    wakeAll(lock);
}

std::shared_ptr<const StreamHub::Part> StreamHub::next(quint64 after, const Wake& wait, Wake wake,
                                                       bool& ended) {
    std::unique_lock lock(mutex_);
    ended = closed_;
    if (closed_)
        return nullptr;
    if (newest_ && newest_->number > after)
        return newest_;
    wait();
    waiting_.push_back(std::move(wake));
    return nullptr;
}

void StreamHub::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    wakeAll(lock);
}

void StreamHub::reopen() {
    std::unique_lock lock(mutex_);
    closed_ = false;
}

bool StreamHub::closed() const {
    std::unique_lock lock(mutex_);
    return closed_;
}

std::size_t StreamHub::waiting() const {
    std::unique_lock lock(mutex_);
    return waiting_.size();
}

void StreamHub::wakeAll(std::unique_lock<std::mutex>&) {
    // Woken under the lock: a client's wait and its wake never cross.
    std::vector<Wake> woken;
    // The swap empties the list first, so each wake runs once. A wake must not call the hub, whose
    // mutex is still held.
    woken.swap(waiting_);
    for (const Wake& w : woken)
        w();
}
