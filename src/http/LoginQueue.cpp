#include "LoginQueue.h"

bool LoginQueue::mustWait(const QString& peer, bool delayed) const {
    return delayed || lines_.contains(peer);
}

bool LoginQueue::enqueue(const QString& peer, quint64 id) {
    Line& line = lines_[peer];
    line.waiting.push_back(id);
    return line.waiting.size() == 1 && !line.turnOut;
}

std::optional<quint64> LoginQueue::takeTurn(const QString& peer) {
    const auto it = lines_.find(peer);
    if (it == lines_.end() || it->turnOut || it->waiting.empty())
        return std::nullopt;
    const quint64 id = it->waiting.front();
    it->waiting.pop_front();
    it->turnOut = true;
    return id;
}

bool LoginQueue::turnEnded(const QString& peer) {
    const auto it = lines_.find(peer);
    if (it == lines_.end())
        return false;
    it->turnOut = false;
    if (it->waiting.empty()) {
        lines_.erase(it);
        return false;
    }
    return true;
}

void LoginQueue::clear() {
    lines_.clear();
}
