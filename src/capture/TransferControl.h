#pragma once

// The state of running uploads, as the Exit path needs it: whether a transfer runs, and
// ending it.
class TransferControl {
public:
    virtual ~TransferControl() = default;
    virtual bool stillExecuting() const = 0;
    virtual void cancel() = 0;
};
