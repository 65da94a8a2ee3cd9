#pragma once

#include "web/WebRoute.h"

#include <QObject>
#include <chrono>
#include <functional>

class HttpTransport;
class WebCall;

// How the server's threads reach the interface thread: queued calls to an object that lives
// there. A request that needs the program's objects is suspended while its call runs, and the
// call's completion resumes it with the answer.
class UiCalls {
public:
    UiCalls(QObject& uiObject, HttpTransport& transport) : ui_(uiObject), transport_(transport) {}

    // Runs `work` on the interface thread (from any thread).
    void post(std::function<void()> work) const;
    // Runs `work` on the interface thread once `delay` has passed (from any thread).
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) const;
    // Suspends `call` and runs `work` on the interface thread with the completion that answers
    // it; while the server stops the call is answered 503 at once.
    void later(WebCall& call, std::function<void(WebCompletion)> work) const;

private:
    QObject& ui_;
    HttpTransport& transport_;
};
