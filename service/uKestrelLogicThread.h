#pragma once
// Runs the connector logic on a thread of its own. The thread that made the
// logic keeps its event loop free (stop requests, the console window) while a
// run or a wait of the logic blocks; the logic's timers fire on its thread.

#include <QThread>

namespace kestrel {

class TdlgConnectorLogic;

class TLogicThread {
public:
    // Moves ALogic (made on the calling thread) to the new thread and starts it.
    explicit TLogicThread(TdlgConnectorLogic& ALogic);
    ~TLogicThread();
    TLogicThread(const TLogicThread&) = delete;
    TLogicThread& operator=(const TLogicThread&) = delete;

    // Shuts the logic down (a run ends at its next check), stops its timers on
    // its thread, hands it back to the calling thread and ends the thread.
    void Stop();

private:
    TdlgConnectorLogic& FLogic;
    QThread* FHome;
    QThread FThread;
};

}  // namespace kestrel
