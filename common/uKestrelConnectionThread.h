#pragma once
// The thread a database connection lives on (Qt allows a connection to be
// used only on the thread that made it): callers hand it work and wait.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel {

// One piece of work for a connection's thread, and how it ended.
struct TConnectionCall {
    std::function<void()> Task;
    std::exception_ptr Error;
    bool Done = false;  // under the thread's lock
};

// The thread a connection lives on: it runs the work handed to it one piece
// after the other, in the order given.
class TConnectionThread {
public:
    TConnectionThread()
    {
        std::lock_guard lock(FLock);  // the thread starts work only once FId is set
        FThread = std::thread([this] { Loop(); });
        FId = FThread.get_id();
    }
    // Runs the work still queued, then ends the thread.
    ~TConnectionThread()
    {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWork.notify_one();
        FThread.join();
    }
    TConnectionThread(const TConnectionThread&) = delete;
    TConnectionThread& operator=(const TConnectionThread&) = delete;

    bool OnThread() const { return std::this_thread::get_id() == FId; }

    std::shared_ptr<TConnectionCall> Post(std::function<void()> ATask)
    {
        auto call = std::make_shared<TConnectionCall>();
        call->Task = std::move(ATask);
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(call);
        }
        FWork.notify_one();
        return call;
    }
    // Waits for ACall to end; its exception passes to the caller.
    void Wait(const TConnectionCall& ACall)
    {
        {
            std::unique_lock lock(FLock);
            FDone.wait(lock, [&] { return ACall.Done; });
        }
        if (ACall.Error)
            std::rethrow_exception(ACall.Error);
    }
    void Call(const std::function<void()>& ATask)
    {
        if (OnThread()) {
            ATask();
            return;
        }
        const auto call = Post(ATask);
        Wait(*call);
    }

private:
    void Loop()
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FWork.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FQueue.empty())
                return;  // stopping, and nothing left to do
            const std::shared_ptr<TConnectionCall> call = FQueue.front();
            FQueue.pop_front();
            lock.unlock();
            try {
                call->Task();
            } catch (...) {
                call->Error = std::current_exception();
            }
            call->Task = nullptr;  // what it holds goes on this thread
            lock.lock();
            call->Done = true;
            FDone.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<std::shared_ptr<TConnectionCall>> FQueue;
    bool FStopping = false;
    std::thread FThread;
    std::thread::id FId;
};

}  // namespace kestrel
