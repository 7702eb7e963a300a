#pragma once
// A wait that a stop ends at once: Wake (from any thread) or SIGTERM/SIGINT
// (once a TStopRequestWatcher is installed) end WaitFor before its time. The
// waiting thread blocks in poll(); it neither spins nor runs an event loop.

namespace vk::platform {

class TStopWait {
public:
    TStopWait();
    ~TStopWait();
    TStopWait(const TStopWait&) = delete;
    TStopWait& operator=(const TStopWait&) = delete;

    // Ends every wait, now and later, until Reset.
    void Wake();
    void Reset();
    // Waits up to AMilliseconds; true when a wake-up or a stop signal ended it.
    bool WaitFor(int AMilliseconds);

private:
    int FEvent = -1;  // an eventfd: readable once woken
};

}  // namespace vk::platform
