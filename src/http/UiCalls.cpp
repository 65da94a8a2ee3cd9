#include "UiCalls.h"

#include "HttpTransport.h"
#include "WebCall.h"

#include <QTimer>

void UiCalls::post(std::function<void()> work) const {
    QMetaObject::invokeMethod(&ui_, std::move(work), Qt::QueuedConnection);
}

void UiCalls::postAfter(std::chrono::milliseconds delay, std::function<void()> work) const {
    post([this, delay, work = std::move(work)] { QTimer::singleShot(delay, &ui_, work); });
}

void UiCalls::later(WebCall& call, std::function<void(WebCompletion)> work) const {
    const std::optional<quint64> id = transport_.suspend(call);
    if (!id)
        return call.answer(WebReply::stopping());
    post([this, work = std::move(work), id = *id] {
        work([this, id](const WebReply& reply) { transport_.complete(id, reply); });
    });
}
